// The servers' intake of job blocks (mailbox, job scan, checks and rights)
// on a segment in memory, driven by a client that writes whatever it likes
// between passes: its own fields and the server's. No job may reach a link
// that the server did not check and allow itself: a connection job of
// qxtcp_server, or a fetch or write of the servers that run one job per
// pass, with a DB, address or count outside the checks aborts.
//
// Input: byte 0 the server (TCP native, RFC1006, S7-COM, one job per
// pass), then operations, each an opcode byte and its arguments:
//   0 open         pid, size
//   1 job          block, command, db, start, count, rcpu, caccess, raw hi, raw lo
//   2 server field block, field, 4 bytes value
//   3 mailbox      field, 4 bytes value
//   4 link         what, value
//   5 passes       count
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "access_map.h"
#include "buffer_alloc.h"
#include "job_blocks.h"
#include "job_runner.h"
#include "log.h"
#include "segment_layout.h"
#include "server_profile.h"
#include "server_state.h"
#include "tcp_jobs.h"
#include "tcp_link_kind.h"
#include "tcp_link_table.h"

namespace {

// Plays one client session per input: start_input rebuilds the server state, each operation
// scribbles on the segment or moves a link, and pass() lets the server react. The verdict falls at
// the link: watch_links examines both connections of the TCP servers, line_op the records handed
// to the one-job server. Everything runs in one thread on shared globals, so client writes land
// only between passes. The cap of 256 bounds the operations of a single input.
constexpr int max_ops = 256;

shm_segment* seg = nullptr;
std::vector<uint8_t> mirror;
access_map rights;  // the one-job-pass server's map
bool tcp = true;
// Block numbers the server handed out in this run. A close does not take an entry out, so later
// operations can also hit a block already given back.
std::vector<int> opened;

// Grants go to DB 10, 12 and 14 only. The client's table also offers 20, 256, 300 and 61000, so
// jobs without a grant keep arriving.
void grant_test_rights(access_map* map)
{
    access_reset(map);
    access_restrict(map);
    access_grant(map, 10, 'r');
    access_grant(map, 12, 'w');
    access_grant(map, 14, 'x');
}

struct reader {
    const uint8_t* p;
    size_t left;
    // All or nothing: with fewer than n bytes left neither p nor left moves. The main loop then
    // reads the leftover bytes as opcodes, so a job opcode followed by 4 bytes is dropped and
    // those 4 become new operations.
    bool take(size_t n, const uint8_t** out)
    {
        if (left < n) return false;
        *out = p;
        p += n;
        left -= n;
        return true;
    }
};

// Low byte first; FE FF FF FF gives -2. The bytes are widened to unsigned before shifting, so a
// high top byte does not shift into a sign bit.
int32_t word32(const uint8_t* b) { return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24); }

// --- qxtcp_server: the fuzzer plays the connections -------------------

void abort_unless_checked(const ipag_plc& p, const ip_conn& c)
{
    // Other values, idle and the done codes among them, mean no job is under way, so the remaining
    // fields are not judged.
    const int32_t cmd = c.flnk.cmd;
    if (cmd != FLNK_FETCH && cmd != FLNK_WRITE && cmd != FLNK_CLOCK) return;
    const int mode = cmd == FLNK_FETCH ? 'r' : 'w';
    if (access_allowed(&p.plc_access, c.flnk.db_nr, mode) != 1) std::abort();
    // A clock job is measured as 10 bytes whatever length the record holds, and it needs the write
    // right.
    const int32_t length = cmd == FLNK_CLOCK ? 10 : c.flnk.length;
    if (job_check(c.flnk.db_nr, c.flnk.start, length, plc_kind(p).limits) != 0) std::abort();
}

void watch_links()
{
    for (const ipag_plc& p : ipag_table) {
        if (!p.defined) continue;
        abort_unless_checked(p, p.ipwrite);
        abort_unless_checked(p, p.ipfetch);
    }
}

// In place of ipag_service: the connections move only by the link ops.
void fuzz_service(int) { watch_links(); }

void setup_plc(ipag_plc& p, link_kind_code kind)
{
    ipag_reset(&p, 0);
    p.defined = 1;
    p.link_type = kind;
    grant_test_rights(&p.plc_access);
    for (ip_conn* c : {&p.ipwrite, &p.ipfetch}) {
        c->kind = &link_kind_for(kind);
        c->data = static_cast<uint8_t*>(std::calloc(conn_data_size, 1));
        c->tel = static_cast<uint8_t*>(std::calloc(conn_tel_size, 1));
        c->flnk.cmd = FLNK_IDLE;
        c->stat.value = ST_IDLE;
        c->prev_stat = ST_IDLE;
    }
}

// Bit 0 of what picks the connection, the next two bits the event: 3 is ipfetch with event 1, a
// reconnect.
void link_event(uint8_t what, uint8_t value)
{
    ipag_plc& p = ipag_table[0];
    ip_conn& c = (what & 1) ? p.ipfetch : p.ipwrite;
    switch ((what >> 1) % 4) {
    case 0: {  // the running job ends, well or with an error
        // An odd value stays odd after % 50, so an error is never 0: 7 gives -7, 51 gives -1.
        // Success is 1 for a fetch and is turned into 0 for a write or clock job below.
        const int32_t result = (value & 1) ? -static_cast<int32_t>(value % 50) : 1;
        if (c.flnk.cmd == FLNK_FETCH) {
            c.flnk.cmd = FLNK_FETCH_DONE;
            c.flnk.result = result;
        } else if (c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_CLOCK) {
            c.flnk.cmd = c.flnk.cmd == FLNK_WRITE ? FLNK_WRITE_DONE : FLNK_CLOCK_DONE;
            c.flnk.result = result == 1 ? 0 : result;
        }
        break;
    }
    case 1: c.stat.value = ST_RECONNECT; c.attempts = static_cast<int8_t>(value % 3); break;
    case 2: c.stat.value = ST_IDLE; break;
    default: c.cmd_rdy = value & 1; break;
    }
}

// --- the servers that run one job per pass -----------------------------

int line_check(const job_record& j)
{
    // 64-bit sums cannot overflow, whatever the record holds. Start 65533 with count 1 ends at
    // 65534 and passes; count 2 gives RET_BEYOND_DB.
    const int64_t start = j.start, count = j.count;
    if (j.db_nr > 60999) return RET_BAD_DB;
    if (start < 0 || start > 65533) return RET_BAD_START;
    if (count < 0 || count > 65534) return RET_BAD_COUNT;
    if (start + count > 65534) return RET_BEYOND_DB;
    return 0;
}

int8_t next_answer = 0;  // 0 the link succeeds, else the code it fails with

// Repeats the check and the rights on the very record the link receives, so a job that got past
// job_run's own tests, or changed after them, aborts here.
job_end line_op(const job_record& j, int mode)
{
    if (line_check(j) != 0 || access_allowed(&rights, j.db_nr, mode) != 1) std::abort();
    if (next_answer == 0) return {false, true, 0, 0, 0, mode == 'r'};
    return {false, false, next_answer, 0, static_cast<uint8_t>(-next_answer), false};
}

job_end line_fetch(const job_record& j) { return line_op(j, 'r'); }
job_end line_write(const job_record& j) { return line_op(j, 'w'); }

const job_link_ops line_ops = {
    .check = line_check,
    .fetch = line_fetch,
    .write = line_write,
    .rights = &rights,
};

// --- both ---------------------------------------------------------------

void pass()
{
    if (tcp) {
        tcp_job_steps(fuzz_service);
        // Looks once more after the steps, as a job may be put on a connection after fuzz_service
        // last ran.
        watch_links();
        return;
    }
    pass_prologue();
    busy_pass = true;  // the idle sleep only paces a real server
    const int i = select_job();
    if (i < 0) return;
    job_run(i, line_ops);
    return_unowned_block(i);
    snapshot(i);
}

void client_open(uint8_t pid_sel, uint8_t size)
{
    shm_header& h = seg->hdr;
    const int32_t pid = 100 + pid_sel % 4;
    shm_store(h.request_pid, pid);
    pass();
    // Without the confirmation the client gives up and leaves its request_pid standing, so later
    // operations meet a half-finished request.
    if (shm_load(h.cf_pid) != pid) return;
    shm_store(h.req_size, int32_t{size} * 256);
    shm_store(h.req_release_time, -1);
    shm_store(h.com, uint8_t{1});
    pass();
    // The block number is range-checked because pick_block's result indexes the block array
    // directly.
    if (shm_load(h.com_ret) == 1 && shm_load(h.ablck_nr) < shm_auftr_blocks_anz) opened.push_back(shm_load(h.ablck_nr));
    shm_store(h.com, uint8_t{0});
    pass();
    shm_store(h.request_pid, 0);
    pass();
}

int pick_block(uint8_t sel)
{
    // Once a block is open, three selectors in four go to opened ones: with two open, 5 picks the
    // second. From 192 up any block may be hit, opened or not.
    if (!opened.empty() && sel < 192) return opened[sel % opened.size()];
    return sel % shm_auftr_blocks_anz;
}

void client_job(const uint8_t* a)
{
    static const uint8_t commands[] = {CMD_FETCH, CMD_PRIO_FETCH, CMD_WRITE, CMD_PRIO_WRITE, CMD_POLL,
                                       CMD_CLOCK_RECORD, CMD_SET_TIME, CMD_CLOSE, CMD_IGNORED, CMD_IDLE};
    static const int32_t dbs[] = {10, 12, 14, 20, 256, 300, 61000};
    static const int32_t starts[] = {0, 2, 3, 4096, 4098, 65533, -2};
    static const int32_t counts[] = {2, 10, 21, 4096, 5000, 65534, -1};
    // Sign-extended from 16 bits: FF FE is -2, which becomes 65534 as a DB number but stays
    // negative as start or count.
    const int32_t raw = static_cast<int16_t>(a[7] << 8 | a[8]);
    auftr_block& b = seg->blocks[pick_block(a[0])];
    b.block_typ = 'D';
    b.db_nr = static_cast<uint16_t>(a[2] % 8 < 7 ? dbs[a[2] % 8] : raw);
    b.start = a[3] % 8 < 7 ? starts[a[3] % 8] : raw;
    b.count = a[4] % 8 < 7 ? counts[a[4] % 8] : raw;
    b.rcpu = a[5] % 3 < 2 ? a[5] % 3 : a[5];
    b.km_byte = 255;
    b.km_bit = 15;
    b.poll_time = 100;
    shm_store(b.caccess, static_cast<uint8_t>(a[6] & 1));
    shm_store(b.retval, int8_t{0});
    // Stored last, when the job's fields are in place and the old result is cleared. A selector
    // with remainder 10 stores the raw byte: 21 gives command 21.
    shm_store(b.command, a[1] % 11 < 10 ? commands[a[1] % 11] : a[1]);
}

void scribble_server_field(uint8_t block, uint8_t field, int32_t v)
{
    auftr_block& b = seg->blocks[pick_block(block)];
    const uint8_t byte = static_cast<uint8_t>(v);
    switch (field % 14) {
    case 0: shm_store(b.aktiv, static_cast<uint8_t>(byte % 3)); break;
    case 1: shm_store(b.aktiv, byte); break;
    case 2: shm_store(b.saccess, byte); break;
    case 3: shm_store(b.retval, static_cast<int8_t>(byte)); break;
    case 4: b.status = byte; b.kstatus = static_cast<uint8_t>(v >> 8); break;
    case 5: b.ptr = v; break;
    case 6: b.laenge = v; break;
    case 7: shm_store(b.pid, v); break;
    case 8: b.release_time = v; break;
    case 9: b.poll_timer.end = v; b.poll_timer.start = 0; break;
    case 10: b.release_timer.end = v; break;
    case 11: b.count_base = v; b.tot_send = v >> 8; break;
    case 12: shm_store(b.command, byte); break;
    default: b.cpu = byte; break;
    }
}

void scribble_mailbox(uint8_t field, int32_t v)
{
    shm_header& h = seg->hdr;
    switch (field % 8) {
    // v may be negative, so the pid lies in 97 to 103; 100 to 103 are those client_open uses and
    // can match a request under way.
    case 0: shm_store(h.request_pid, 100 + v % 4); break;
    case 1: shm_store(h.cf_pid, 100 + v % 4); break;
    case 2: shm_store(h.com, static_cast<uint8_t>(v)); break;
    case 3: shm_store(h.com_ret, static_cast<int8_t>(v)); break;
    case 4: shm_store(h.ablck_nr, static_cast<uint8_t>(v)); break;
    case 5: shm_store(h.req_size, v); break;
    case 6: shm_store(h.req_release_time, v % 3 - 1); break;
    default: shm_store(seg->snap.snap_nr, v); break;
    }
}

void start_input(uint8_t server)
{
    static bool once = false;
    if (!once) {
        log_to_stdout = 0;
        Debuglevel = 0;
        gc_wait_limit_ms = 0;
        seg = new shm_segment();
        mirror.assign(shm_data_size, 0);
        shm_base = seg;
        shm_mirror = mirror.data();
        ipag_reset_all();
        once = true;
    }
    // Clears everything before the data area, whose bytes carry over between inputs. It must
    // precede the free list and block set-up, which start from the cleared segment.
    std::memset(static_cast<void*>(seg), 0, offsetof(shm_segment, shm_data));
    shutdown_reason = 0;
    job_rules_in_force = job_rules{};
    reset_free_list();
    init_all_blocks();
    opened.clear();
    next_answer = 0;
    // Remainders 0 to 2 index the link kinds below, 3 is the one-job server: a first byte of 7
    // selects that one.
    tcp = server % 4 < 3;
    if (tcp) {
        static const link_kind_code kinds[] = {LINK_TCP_NATIVE, LINK_RFC1006, LINK_S7COM};
        setup_plc(ipag_table[0], kinds[server % 4]);
        tcp_jobs_forget();
    } else {
        grant_test_rights(&rights);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    start_input(data[0]);
    reader in{data + 1, size - 1};
    const uint8_t* a = nullptr;
    for (int op = 0; op < max_ops && in.take(1, &a); ++op) {
        switch (a[0] % 6) {
        case 0:
            if (in.take(2, &a)) client_open(a[0], a[1]);
            break;
        case 1:
            if (in.take(9, &a)) client_job(a);
            break;
        case 2:
            if (in.take(6, &a)) scribble_server_field(a[0], a[1], word32(a + 2));
            break;
        case 3:
            if (in.take(5, &a)) scribble_mailbox(a[0], word32(a + 1));
            break;
        case 4:
            if (!in.take(2, &a)) break;
            if (tcp)
                link_event(a[0], a[1]);
            else
                next_answer = (a[1] & 1) ? static_cast<int8_t>(-(a[1] % 50)) : 0;
            break;
        default:
            if (in.take(1, &a))
                for (int k = 0; k <= a[0] % 4; ++k) pass();
            break;
        }
    }
    // Closing passes, so that whatever the last operation wrote still meets the server's checks.
    for (int k = 0; k < 3; ++k) pass();
    return 0;
}
