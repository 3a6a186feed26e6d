#include "tcp_jobs.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "job_blocks.h"
#include "job_idle_wait.h"
#include "job_runner.h"
#include "log.h"
#include "segment_wake.h"
#include "server_state.h"
#include "server_stats.h"
#include "tcp_connection.h"
#include "tcp_conn_timers.h"
#include "tcp_pass_wait.h"
#include "text_util.h"

namespace {

// An S7-COM PLC has one side that carries every kind of job, one at a time.
enum side_index { FETCH_SIDE = 0, WRITE_SIDE = 1, S7_SIDE = 2 };

// What a side keeps about the job it carries: the parameters read once
// when the job was handed over, and its hold on the block.
struct side_job {
    job_claim claim{-1, 0};
    bool abandoned = false;  // the block was released: finish the exchange, touch nothing
    job_record job{-1, 0, 0, 0, 0, 0, 0, 0, 0};
};
side_job sides[ipag_max_plcs][3];
// CPU numbers that have a block with a command this pass, and per CPU
// those blocks (bit i: block i): one look at the 64 blocks instead of one
// per side, and a side's scan touches only the blocks that were busy.
uint32_t cpus_with_commands = 0;
uint64_t blocks_with_commands[ipag_max_plcs];
static_assert(shm_auftr_blocks_anz == 64);  // one bit per block, rotated in scan_from

// While jobs come and go the pass waits in short slices, so that a job
// placed while the pass waits starts soon; an idle server waits the whole
// millisecond. Neither changes a time-out: those run on timers.
inline constexpr int64_t busy_wait_us = 200;
inline constexpr int64_t idle_wait_us = 1000;
inline constexpr int64_t busy_hold_ms = 20;
int64_t busy_until_ms = 0;

// With the doorbell in the wait, a client that rings never waits for the
// pass's end; one that never rings still finds its job taken within this
// wait, long before its first look 10 ms after issuing. QX_TCP_IDLE_WAIT_MS
// stretches it (tests show that a ring alone starts a job).
inline constexpr int64_t unrung_look_us = 5000;
int64_t bell_wait_us()
{
    static int64_t us = -1;
    if (us < 0) {
        us = unrung_look_us;
        const char* env = std::getenv("QX_TCP_IDLE_WAIT_MS");
        if (env && *env) {
            char* end = nullptr;
            const long ms = std::strtol(env, &end, 10);
            if (end && *end == 0 && ms > 0 && ms <= 3600000) us = static_cast<int64_t>(ms) * 1000;
        }
    }
    return us;
}

// A longer idle wait may not pass over a connection's timer: no
// connection may be in an exchange, and the wait ends by the earliest
// deadline of their states (a pause, a life telegram).
int64_t links_idle_wait_us(int64_t wait_us)
{
    if (wait_us <= unrung_look_us) return wait_us;
    for (const ipag_plc& p : ipag_table) {
        const bool quiet = !p.defined || all_sides(p, [&wait_us](const ip_conn& c) {
            const int64_t left = conn_quiet_us(c);
            if (left < 0) return false;
            wait_us = std::min(wait_us, std::max(unrung_look_us, left));
            return true;
        });
        if (!quiet) return unrung_look_us;
    }
    return wait_us;
}

bool has_job_to_start(const ipag_plc& p)
{
    const auto waiting = [](const ip_conn& c) {
        return c.stat == ST_IDLE && (c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_FETCH || c.flnk.cmd == FLNK_CLOCK);
    };
    return p.defined && (waiting(p.ipwrite) || (plc_kind(p).sides > 1 && waiting(p.ipfetch)));
}

int64_t mono_ms() { return mono_us() / 1000; }

ip_conn& conn_of(ipag_plc& p, side_index s) { return conn_for(p, s == FETCH_SIDE ? conn_side::fetch : conn_side::write); }

bool is_data_command(uint8_t c) { return c >= 1 && c <= 127; }

bool plc_defined(int cpu) { return cpu >= 0 && cpu < ipag_max_plcs && ipag_table[cpu].defined; }

bool takes_normal(side_index s, const auftr_block* b, const link_kind& kind)
{
    const uint8_t c = shm_load(b->command);
    if (c == CMD_CLOSE || c == CMD_IGNORED) return true;
    const bool poll_due = c == CMD_POLL && shm_load(b->aktiv) == 2;
    if (s == FETCH_SIDE) return c == CMD_FETCH || poll_due;
    if (s == S7_SIDE) return c == CMD_FETCH || c == CMD_WRITE || poll_due || c == kind.clock_command;
    return c == CMD_WRITE || c == kind.clock_command;
}

bool takes_prio(side_index s, const auftr_block* b)
{
    const uint8_t c = shm_load(b->command);
    if (s == S7_SIDE) return c == CMD_PRIO_FETCH || c == CMD_PRIO_WRITE;
    return s == FETCH_SIDE ? c == CMD_PRIO_FETCH : c == CMD_PRIO_WRITE;
}

int scan_from(int from, int cpu, side_index s, bool prio, const link_kind& kind)
{
    // The busy blocks in the order from `from` on: bit k is block from + k.
    const unsigned first = static_cast<unsigned>(from) % shm_auftr_blocks_anz;
    for (uint64_t busy = std::rotr(blocks_with_commands[cpu], static_cast<int>(first)); busy != 0; busy &= busy - 1) {
        const int i = static_cast<int>((first + static_cast<unsigned>(std::countr_zero(busy))) % shm_auftr_blocks_anz);
        const auftr_block* b = &shm_base->blocks[i];
        if (shm_load(b->rcpu) != cpu) continue;
        if (prio ? takes_prio(s, b) : takes_normal(s, b, kind)) return i;
    }
    return -1;
}

// The next block for this side, or -1. Priority jobs first, but never
// twice in a row while other jobs wait.
int select_block(int cpu, side_index s, ip_conn& c)
{
    if (c.current >= 0) return c.current;
    const link_kind& kind = plc_kind(ipag_table[cpu]);
    int i = -1;
    if (c.prio_found) {
        c.prio_found = 0;
    } else {
        i = scan_from(c.prio_next, cpu, s, true, kind);
        if (i >= 0) {
            c.prio_next = (i + 1) % shm_auftr_blocks_anz;
            c.prio_found = 1;
        }
    }
    if (i < 0) {
        i = scan_from(c.scan_next, cpu, s, false, kind);
        if (i < 0) return -1;
        if (s == FETCH_SIDE && Debuglevel >= 6) log_printf('T', "fetch-Auftrag\n");
        c.scan_next = (i + 1) % shm_auftr_blocks_anz;
    }
    c.current = i;
    if (shm_load(shm_base->blocks[i].caccess) != 0) {
        c.scan_next = (c.scan_next + 1) % shm_auftr_blocks_anz;
        return -1;
    }
    return i;
}

// A side's job ended in this pass: its client is likely to be back soon.
bool job_ended_in_pass = false;

void end_side_job(ip_conn& c, side_job& sj)
{
    job_ended_in_pass = true;
    c.current = -1;
    sj.abandoned = false;
    sj.claim = job_claim{-1, 0};
    sj.job.block = -1;
}

// A connection's answer: 1 done, else the code; kstatus holds its magnitude.
job_end answer_end(int answer, bool copy)
{
    const bool done = answer > 0;
    return {false, done, static_cast<int8_t>(answer), 0, done ? uint8_t{0} : static_cast<uint8_t>(-answer), copy};
}

// Whether this side admitted block i's job and handed it over. Only the
// server's own record says so: aktiv lies in the segment, where any
// process that may write it can set it.
bool handed_over(const side_job& sj, int i)
{
    return sj.claim.block == i && sj.job.block == i && job_still_ours(sj.claim);
}

// The kind of job a command asks for (0 none): a job handed over keeps the
// kind its checks and rights were for.
int job_kind(uint8_t command)
{
    switch (command) {
    case CMD_FETCH:
    case CMD_PRIO_FETCH: return 1;
    case CMD_POLL: return 3;
    case CMD_WRITE:
    case CMD_PRIO_WRITE: return 2;
    case CMD_CLOCK_RECORD:
    case CMD_SET_TIME: return 4;
    default: return 0;
    }
}

// The begin and checks before hand-over; false when the job was refused.
bool checks_pass(int cpu, int i, int mode, side_job& sj)
{
    const job_record j = job_begin(i);
    int code = job_check(j.db_nr, j.start, j.count, plc_kind(ipag_table[cpu]).limits);
    if (code == 0 && !job_span_ok(i, 0, j.count)) code = RET_BUFFER_TOO_SMALL;
    if (!job_admit(j, code, ipag_table[cpu].plc_access, mode)) return false;
    sj.job = j;
    sj.claim = job_claim_block(i);
    sj.abandoned = false;
    return true;
}

void count_job(int cpu, bool fetch)
{
    if (!shm_base) return;
    link_status_entry& e = shm_base->hdr.link_status[cpu];
    if (fetch)
        shm_store(e.fetch_jobs, shm_load(e.fetch_jobs) + 1);
    else
        shm_store(e.write_jobs, shm_load(e.write_jobs) + 1);
}

// A job whose block was taken back: wait until the connection is done
// with it, then forget its result.
bool settle_abandoned(ip_conn& c, side_job& sj)
{
    if (!sj.abandoned) {
        if (sj.claim.block < 0 || job_still_ours(sj.claim)) return false;
        sj.abandoned = true;
    }
    const int32_t cmd = c.flnk.cmd;
    if (cmd == FLNK_FETCH || cmd == FLNK_WRITE || cmd == FLNK_CLOCK) {
        if (c.stat >= ST_IDLE || c.attempts > 0) return true;
    }
    if (cmd != FLNK_UNUSED) c.flnk.cmd = FLNK_IDLE;
    c.cmd_rdy = 0;
    end_side_job(c, sj);
    return true;
}

void debug_flnk(const char* what, int answer, const ip_conn& c)
{
    if (Debuglevel < 6) return;
    log_printf('T', "%s = %i \n", what, answer);
    log_printf('S', "             ipfetch->flnk.cmd = %i \n", c.flnk.cmd);
    log_printf('S', "             ipfetch->flnk.cmd_rdy = %i \n", c.cmd_rdy);
}

void run_fetch(int cpu, int i, ip_conn& c, side_job& sj)
{
    ipag_plc& p = ipag_table[cpu];
    auftr_block* b = auftr_block_at(shm_base, i);
    int answer = 0;
    if (!handed_over(sj, i)) {
        if (!checks_pass(cpu, i, 'r', sj)) {
            end_side_job(c, sj);
            return;
        }
        c.cmd_rdy = 0;
        shm_store(b->retval, 0);
        shm_store(b->aktiv, 1);
        answer = conn_fetch(p, true, sj.job.db_nr, sj.job.start, sj.job.count, job_mirror_buffer(i));
    } else {
        const job_record& j = sj.job;
        const bool running = c.flnk.cmd > FLNK_WRITE || c.cmd_rdy;
        answer = conn_fetch(p, !running, j.db_nr, j.start, j.count, job_mirror_buffer(i));
    }
    debug_flnk("fetch-Auftrag Ergebnis", answer, c);
    if (!c.cmd_rdy && answer >= 0) return;
    // A job given up for lack of connection is withdrawn from the connection.
    if (!c.cmd_rdy && c.flnk.cmd == FLNK_FETCH) c.flnk.cmd = FLNK_IDLE;
    count_job(cpu, true);
    if (answer > 0 && Debuglevel >= 6) log_printf('T', "Kopiere Daten nach shm\n");
    job_finish_handed(sj.job, answer_end(answer, answer > 0));
    end_side_job(c, sj);
}

void run_poll(int cpu, int i, ip_conn& c, side_job& sj)
{
    ipag_plc& p = ipag_table[cpu];
    auftr_block* b = auftr_block_at(shm_base, i);
    int answer = 0;
    if (!handed_over(sj, i)) {
        if (Debuglevel >= 6) log_printf('T', "poll-Auftrag bei CPU %i\n", cpu);
        if (!checks_pass(cpu, i, 'r', sj)) {
            end_side_job(c, sj);
            return;
        }
        shm_store(b->aktiv, 1);
        own_blocks[i].result = job_result{0, 0, 0};
        c.cmd_rdy = 0;
        c.flnk.result = 0;
        if (Debuglevel >= 6) log_printf('T', "poll-Auftrag START\n");
        answer = conn_fetch(p, true, sj.job.db_nr, sj.job.start, sj.job.count, job_mirror_buffer(i));
    } else {
        if (Debuglevel >= 6) log_printf('T', "poll-Auftrag Lauf..... \n");
        const job_record& j = sj.job;
        // A poll that found no connection is handed over again.
        const bool handed = c.flnk.cmd == FLNK_FETCH || c.flnk.cmd == FLNK_FETCH_DONE || c.cmd_rdy;
        answer = conn_fetch(p, !handed, j.db_nr, j.start, j.count, job_mirror_buffer(i));
    }
    own_blocks[i].result.result = static_cast<int8_t>(answer);
    debug_flnk("poll-Auftrag Ergebnis", answer, c);
    if (!c.cmd_rdy) return;
    if (Debuglevel >= 6) log_printf('T', "poll-Auftrag FERTIG = %i \n", answer);
    count_job(cpu, true);
    job_park_poll(sj.job, answer_end(answer, true));
    if (Debuglevel >= 7 && job_mirror_buffer(i)) {
        log_printf('T', "Buffer ........\n");
        hex_dump(job_mirror_buffer(i), sj.job.count);
    }
    end_side_job(c, sj);
}

void run_write(int cpu, int i, ip_conn& c, side_job& sj, bool clock)
{
    ipag_plc& p = ipag_table[cpu];
    auftr_block* b = auftr_block_at(shm_base, i);
    bool start = false;
    if (!handed_over(sj, i)) {
        if (!checks_pass(cpu, i, 'w', sj)) {
            end_side_job(c, sj);
            return;
        }
        shm_store(b->retval, 0);
        shm_store(b->aktiv, 1);
        job_take_write_data(sj.job);
        start = true;
    }
    const job_record& j = sj.job;
    const int answer = clock ? conn_set_clock(p, start, j.db_nr, j.start, job_mirror_buffer(i))
                             : conn_write(p, start, j.db_nr, j.start, j.count, job_mirror_buffer(i));
    if (answer == 0) return;
    // Given up for lack of connection: the connection must not send it later.
    if (c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_CLOCK) c.flnk.cmd = FLNK_IDLE;
    count_job(cpu, false);
    job_finish_handed(j, answer_end(answer, false));
    end_side_job(c, sj);
}

void side_step(int cpu, side_index s)
{
    ipag_plc& p = ipag_table[cpu];
    ip_conn& c = conn_of(p, s);
    side_job& sj = sides[cpu][s];
    if (c.current >= 0 && settle_abandoned(c, sj)) return;
    if (c.current < 0 && (cpus_with_commands & (1u << cpu)) == 0) return;
    const int i = select_block(cpu, s, c);
    if (i < 0) return;
    busy_until_ms = mono_ms() + busy_hold_ms;
    shm_store(shm_base->hdr.current_job, static_cast<uint8_t>(i));
    if (Debuglevel >= 6) {
        log_printf('T', s == FETCH_SIDE  ? "do_next_jobtcp_cpu_fe:Auftragsbearbeitung Nr= %d \n"
                        : s == S7_SIDE ? "do_next_jobtcp_cpu_s7:Auftragsbearbeitung Nr= %d \n"
                                       : "do_next_jobtcp_cpu_wr:Auftragsbearbeitung Nr= %d \n",
                   i);
        log_printf('S', "   Kommando Nr= %d \n", shm_load(shm_base->blocks[i].command));
    }
    const bool fetches = s != WRITE_SIDE, writes = s != FETCH_SIDE;
    const uint8_t command = shm_load(shm_base->blocks[i].command);
    // A job handed over whose block now asks for another kind of job:
    // the exchange is let run out, and the new job starts with its own checks.
    if (sj.claim.block == i && job_kind(command) != 0 && job_kind(command) != job_kind(sj.job.command)) {
        sj.abandoned = true;
        return;
    }
    switch (command) {
    case CMD_FETCH:
    case CMD_PRIO_FETCH:
        if (fetches) return run_fetch(cpu, i, c, sj);
        break;
    case CMD_POLL:
        if (fetches && shm_load(shm_base->blocks[i].aktiv) != 0) return run_poll(cpu, i, c, sj);
        break;
    case CMD_WRITE:
    case CMD_PRIO_WRITE:
        if (writes) return run_write(cpu, i, c, sj, false);
        break;
    case CMD_CLOCK_RECORD:
        if (s == WRITE_SIDE && plc_kind(p).clock_command == CMD_CLOCK_RECORD) return run_write(cpu, i, c, sj, true);
        break;
    case CMD_SET_TIME:
        if (s == S7_SIDE) return run_write(cpu, i, c, sj, true);
        break;
    case CMD_CLOSE:
        if (s == S7_SIDE && Debuglevel >= 7) log_printf('T', "Auftrag %i schliessen ..\n", i);
        shm_store(shm_base->blocks[i].aktiv, 1);
        release_block(i);
        break;
    default: break;
    }
    // A block whose command changed under a job already handed over: the
    // exchange is let run out and its result dropped.
    if (sj.claim.block == i) {
        sj.abandoned = true;
        return;
    }
    end_side_job(c, sj);
}

void note_commands()
{
    cpus_with_commands = 0;
    for (uint64_t& m : blocks_with_commands) m = 0;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        const auftr_block* b = auftr_block_at(shm_base, i);
        const uint8_t rcpu = shm_load(b->rcpu);
        if (!is_data_command(shm_load(b->command)) || rcpu >= ipag_max_plcs) continue;
        cpus_with_commands |= 1u << rcpu;
        blocks_with_commands[rcpu] |= uint64_t{1} << i;
    }
}

// A side whose job ended on a connection that stays idle and well takes
// its next job at once: its request then goes out in this pass (the
// pass's second service of the PLC), not one pass later.
void side_steps(int cpu, side_index s)
{
    const ip_conn& c = conn_of(ipag_table[cpu], s);
    const bool carried = c.current >= 0;
    side_step(cpu, s);
    if (carried && c.current < 0 && c.stat == ST_IDLE && c.flnk.cmd == FLNK_IDLE) side_step(cpu, s);
}

void copy_states(int cpu)
{
    if (!shm_base) return;
    link_status_entry& e = shm_base->hdr.link_status[cpu];
    shm_store(e.write_conn_state, static_cast<uint16_t>(ipag_table[cpu].ipwrite.stat));
    shm_store(e.fetch_conn_state, static_cast<uint16_t>(ipag_table[cpu].ipfetch.stat));
}

// Close jobs no PLC serves: all of them while CPU 0 is not defined, and
// always those of a CPU number without a PLC (their client waits for the
// release). No side runs a job of a CPU without a PLC, so there aktiv is
// no reason to wait: a poll refused there was made due (aktiv 2) first.
void close_jobs_without_plc()
{
    const bool cpu0 = plc_defined(0);
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        auftr_block* b = auftr_block_at(shm_base, i);
        if (shm_load(b->command) != CMD_CLOSE) continue;
        if (plc_defined(shm_load(b->rcpu)) && (cpu0 || shm_load(b->aktiv) != 0)) continue;
        if (Debuglevel >= 7) log_printf('T', "tcp_close_task_aux:Auftrag %i schliessen\n", i);
        shm_store(b->aktiv, 1);
        release_block(i);
    }
}

// A close is never refused: its client waits for the block's release. One
// written after close_jobs_without_plc looked at its block is released in
// the next pass.
void refuse_undefined_cpus()
{
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        auftr_block* b = auftr_block_at(shm_base, i);
        const uint8_t command = shm_load(b->command);
        if (!is_data_command(command) || command == CMD_CLOSE || plc_defined(shm_load(b->rcpu))) continue;
        stats_job_begin(i);
        b->status = 0;
        // kstatus is the byte of -31 here, not its magnitude.
        b->kstatus = static_cast<uint8_t>(RET_PLC_NOT_DEFINED);
        job_put_retval(i, RET_PLC_NOT_DEFINED);
        shm_store(b->command, CMD_IDLE);
        signal_block(b);
    }
}

}  // namespace

int job_check(int db_nr, int64_t start, int64_t count, const job_limits& limits)
{
    if (db_nr > limits.max_db) return RET_BAD_DB;
    if (limits.words) {
        if (start % 2 != 0) return RET_ODD_ADDRESS;
        if (count % 2 != 0) return RET_ODD_LENGTH;
        if (start > 4096 || start < 0) return RET_BAD_START;
        if (count > 4096 || count < 0) return RET_BAD_COUNT;
    }
    if (start > 65533 || start < 0) return RET_BAD_START;
    if (count > 65534 || count < 0) return RET_BAD_COUNT;
    if (start + count > 65534) return RET_BEYOND_DB;
    return 0;
}

int conn_fetch(ipag_plc& p, bool start, int32_t db, int32_t begin, int32_t count, uint8_t* dst)
{
    ip_conn& c = conn_for(p, conn_side::fetch);
    // A finished job is collected first: its own result beats the state of the connection.
    if (c.flnk.cmd != FLNK_FETCH_DONE && c.stat < ST_IDLE && c.attempts <= 0) return RET_NO_CONNECTION;
    if (c.flnk.cmd == FLNK_FETCH) return 0;
    if (c.flnk.cmd == FLNK_FETCH_DONE) {
        int answer = c.flnk.result;
        if (answer > 0) {
            if (dst && c.flnk.length > 0) std::memcpy(dst, c.data, static_cast<size_t>(c.flnk.length));
            answer = 1;
        }
        c.flnk.cmd = FLNK_IDLE;
        c.cmd_rdy = 1;
        return answer;
    }
    if (!start) return 0;
    c.flnk = conn_job{FLNK_FETCH, db, begin, count, 0};
    c.cmd_rdy = 0;
    c.attempts = 1;
    return 0;
}

namespace {

int hand_write(ipag_plc& p, bool start, int32_t db, int32_t begin, int32_t count, const uint8_t* src,
               int32_t run_cmd, int32_t done_cmd)
{
    ip_conn& c = p.ipwrite;
    if (c.flnk.cmd != done_cmd && c.stat < ST_IDLE && c.attempts <= 0) return RET_NO_CONNECTION;
    if (c.flnk.cmd == run_cmd) return 0;
    if (c.flnk.cmd == done_cmd) {
        c.flnk.cmd = FLNK_IDLE;
        return c.flnk.result == 0 ? 1 : c.flnk.result;
    }
    if (!start) return 0;
    if (count > 0 && src) std::memcpy(c.data, src, static_cast<size_t>(count));
    c.flnk = conn_job{run_cmd, db, begin, count, 0};
    c.attempts = 2;
    return 0;
}

}  // namespace

int conn_write(ipag_plc& p, bool start, int32_t db, int32_t begin, int32_t count, const uint8_t* src)
{
    return hand_write(p, start, db, begin, count, src, FLNK_WRITE, FLNK_WRITE_DONE);
}

int conn_set_clock(ipag_plc& p, bool start, int32_t db, int32_t begin, const uint8_t* src)
{
    // The job's first bytes hold the time mode; a short buffer counts as mode 0.
    uint8_t record[10] = {};
    const int idx = p.ipwrite.current;
    if (src && idx >= 0 && own_blocks[idx].len >= 10) std::memcpy(record, src, sizeof record);
    return hand_write(p, start, db, begin, 10, record, FLNK_CLOCK, FLNK_CLOCK_DONE);
}

void tcp_jobs_of(int cpu)
{
    ipag_plc& p = ipag_table[cpu];
    if (p.defined) {
        if (plc_kind(p).sides == 1) {
            side_steps(cpu, S7_SIDE);
        } else {
            side_steps(cpu, FETCH_SIDE);
            side_steps(cpu, WRITE_SIDE);
        }
        copy_states(cpu);
        ipag_link_times(cpu);
    }
    // A link of one connection is up with it; the others need both.
    const bool up = p.defined && plc_link_up(p);
    stats_link_state(cpu, p.defined, up, p.plc_name);
}

void tcp_job_steps(void (*service)(int cpu))
{
    pass_prologue();
    if (!shm_base) return;
    job_ended_in_pass = false;
    note_commands();
    for (int cpu = 0; cpu < ipag_max_plcs; ++cpu) {
        service(cpu);
        tcp_jobs_of(cpu);
        // A job handed over just now starts in this pass.
        if (has_job_to_start(ipag_table[cpu])) service(cpu);
    }
    close_jobs_without_plc();
    poll_and_delivery();
    refuse_undefined_cpus();
    snapshot(shm_load(shm_base->hdr.current_job));
}

void tcp_jobs_forget()
{
    for (auto& plc_sides : sides)
        for (side_job& sj : plc_sides) sj = side_job{};
}

void tcp_job_pass()
{
    // Noted before the blocks are looked at: a ring after this skips the wait.
    const bool bell = shm_base && fast_wake_enabled();
    const uint32_t bell_noted = bell ? wake_load(shm_base->hdr.doorbell) : 0;
    tcp_job_steps(ipag_service);
    if (!shm_base) return;
    if (bell) {
        // The mailbox's steps after its com are not rung: while one is open
        // the pass looks as often as for a client that never rings.
        int64_t wait_us = bell_wait_us();
        if (mailbox_held(shm_base->hdr) && wait_us > unrung_look_us) wait_us = unrung_look_us;
        if (wait_us == unrung_look_us) wait_us = links_idle_wait_us(job_idle_wait_us(wait_us));
        tcp_pass_wait(wait_us, &shm_base->hdr, bell_noted, job_ended_in_pass);
    }
    else
        tcp_pass_wait(mono_ms() < busy_until_ms ? busy_wait_us : idle_wait_us);
}
