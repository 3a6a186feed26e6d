#include "sim_jobs.h"

#include <cstdint>
#include <cstring>

#include "access_map.h"
#include "job_blocks.h"
#include "log.h"
#include "rc_reader.h"
#include "server_state.h"
#include "sim_blocks.h"

namespace {

constexpr int no_buffer = 158;  // byte of -98

// A job's start and count as the client left them, each read once: the
// client could change them while we copy.
struct job_span {
    int64_t start;
    int64_t count;
};
job_span read_span(const auftr_block* b) { return {shm_load(b->start), shm_load(b->count)}; }

// Where a job's bytes lie in its simulated block, or null with the result
// code. start and count come from the client and are not trusted.
uint8_t* sim_span(int i, const auftr_block* b, job_span s, int* code)
{
    if (job_mirror_buffer(i) == nullptr) {
        *code = no_buffer;
        return nullptr;
    }
    mailbox_service();  // opens are not held up by jobs
    sim_db* db = sim_db_find(b->rcpu, b->block_typ, b->db_nr);
    if (!db) {
        *code = -23;
        return nullptr;
    }
    if (s.start < 0 || s.count < 0 || s.start + s.count > db->size ||
        !job_span_ok(i, 0, static_cast<int32_t>(s.count))) {
        *code = -8;
        return nullptr;
    }
    *code = 0;
    return db->data + s.start;
}

void set_status(auftr_block* b, int status)
{
    b->status = static_cast<uint8_t>(status);
    b->kstatus = 0;
}

int sim_read_span(int i, job_span s)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    int code = 0;
    uint8_t* src = sim_span(i, b, s, &code);
    if (code == no_buffer) {
        result_slot[i].result = static_cast<int8_t>(no_buffer);
        return no_buffer;
    }
    if (!src) return code;
    std::memcpy(job_mirror_buffer(i), src, static_cast<size_t>(s.count));
    set_status(b, 0);
    return 0;
}

int sim_write_span(int i, job_span s)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    int code = 0;
    uint8_t* dst = sim_span(i, b, s, &code);
    if (code == no_buffer) {
        b->status = no_buffer;
        return no_buffer;
    }
    if (!dst) return code;
    std::memcpy(dst, job_mirror_buffer(i), static_cast<size_t>(s.count));
    set_status(b, 0);
    return 0;
}

bool access_denied(int i, int mode, int8_t code)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    if (access_allowed(&server_access, b->db_nr, mode) == 1) return false;
    pending[i] = 0;
    refuse_job(i, code);
    return true;
}

void run_fetch(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    restart_release_timer(b);
    shm_store(b->aktiv, 1);
    if (sim_param_check(i) != 0) {
        pending[i] = 0;
        return;
    }
    if (access_denied(i, 'r', -70)) return;
    job_span s = read_span(b);
    int r = sim_read_span(i, s);
    result_slot[i].result = static_cast<int8_t>(r);
    set_status(b, r);
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    shm_store(b->saccess, 1);
    if (r == 0) job_copy_to_segment(i, static_cast<int32_t>(s.count));
    pending[i] = 0;
    shm_store(b->saccess, 0);
    shm_store(b->retval, r == 0 ? 1 : r);
    shm_store(b->command, CMD_IDLE);
}

void run_write(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    restart_release_timer(b);
    shm_store(b->aktiv, 1);
    if (sim_param_check(i) != 0) {
        pending[i] = 0;
        return;
    }
    if (access_denied(i, 'w', -71)) return;
    job_span s = read_span(b);
    shm_store(b->saccess, 1);
    job_copy_to_mirror(i, static_cast<int32_t>(s.count));
    shm_store(b->saccess, 0);
    pending[i] = 0;
    int r = sim_write_span(i, s);
    set_status(b, r);
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    shm_store(b->retval, r == 0 ? 2 : r);
    shm_store(b->command, CMD_IDLE);
}

void run_poll(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    shm_store(b->aktiv, 1);
    if (access_denied(i, 'r', -70)) return;
    job_span s = read_span(b);
    int r = sim_read_span(i, s);
    result_slot[i] = {static_cast<int8_t>(r == 0 ? 3 : -3), static_cast<uint8_t>(r), 0};
    rollover_totals(b);
    pending[i] = 1;
    shm_store(b->aktiv, 0);
    // A result the client has not taken yet is never overwritten; the
    // delivery step hands this one over later.
    if (shm_load(b->retval) != 0 || shm_load(b->caccess) != 0) return;
    shm_store(b->saccess, 1);
    if (r == 0) job_copy_to_segment(i, static_cast<int32_t>(s.count));
    set_status(b, r);
    pending[i] = 0;
    shm_store(b->saccess, 0);
    shm_store(b->retval, r == 0 ? 3 : -3);
    restart_release_timer(b);
}

}  // namespace

int sim_param_check(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    int64_t start = b->start;
    int64_t count = b->count;
    int8_t code = 0;
    // The last failing test decides the code.
    if (b->db_nr > 60999) code = -5;
    if (start > 65532 || start < 0) code = -6;
    if (count > 65534 || count < 0) code = -7;
    if (start + count > 65534) code = -8;
    if (code == 0) return 0;
    refuse_job(i, code);
    return -1;
}

int sim_read(int i) { return sim_read_span(i, read_span(auftr_block_at(shm_base, i))); }
int sim_write(int i) { return sim_write_span(i, read_span(auftr_block_at(shm_base, i))); }

void sim_run_job(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    switch (shm_load(b->command)) {
    case CMD_FETCH:
    case CMD_PRIO_FETCH: run_fetch(i); break;
    case CMD_WRITE:
    case CMD_PRIO_WRITE: run_write(i); break;
    case CMD_POLL: run_poll(i); break;
    case CMD_CLOSE: close_block(i); break;
    default: break;  // 4 and 99 are taken and left as they are
    }
}

void sim_pass()
{
    pass_prologue();
    int i = select_job();
    if (i < 0) return;
    sim_run_job(i);
    snapshot(i);
}
