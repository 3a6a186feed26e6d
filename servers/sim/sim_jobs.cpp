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
// The block was released by the mailbox service in the middle of the job.
constexpr int released = 1000;

// A job's parameters as the client left them, each read once: the client
// could change them while we check and copy.
struct sim_job {
    int db_nr;
    int rcpu;
    char block_typ;
    int64_t start;
    int64_t count;
};

sim_job read_job(const auftr_block* b)
{
    return {shm_load(b->db_nr), shm_load(b->rcpu), shm_load(b->block_typ), shm_load(b->start),
            shm_load(b->count)};
}

int check_params(int i, const sim_job& j)
{
    int8_t code = 0;
    // The last failing test decides the code.
    if (j.db_nr > 60999) code = -5;
    if (j.start > 65532 || j.start < 0) code = -6;
    if (j.count > 65534 || j.count < 0) code = -7;
    if (j.start + j.count > 65534) code = -8;
    if (code == 0) return 0;
    refuse_job(i, code);
    return -1;
}

// Where a job's bytes lie in its simulated block, or null with the result
// code. start and count come from the client and are not trusted.
uint8_t* sim_span(int i, const sim_job& j, int* code)
{
    if (job_mirror_buffer(i) == nullptr) {
        *code = no_buffer;
        return nullptr;
    }
    mailbox_service();  // opens are not held up by jobs
    if (job_mirror_buffer(i) == nullptr) {
        // A release-all of the block's client: the block is no longer ours to write.
        *code = released;
        return nullptr;
    }
    sim_db* db = sim_db_find(j.rcpu, j.block_typ, j.db_nr);
    if (!db) {
        *code = -23;
        return nullptr;
    }
    if (j.start < 0 || j.count < 0 || j.start + j.count > db->size ||
        !job_span_ok(i, 0, static_cast<int32_t>(j.count))) {
        *code = -8;
        return nullptr;
    }
    *code = 0;
    return db->data + j.start;
}

void set_status(auftr_block* b, int status)
{
    b->status = static_cast<uint8_t>(status);
    b->kstatus = 0;
}

int read_job_span(int i, const sim_job& j)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    int code = 0;
    uint8_t* src = sim_span(i, j, &code);
    if (code == no_buffer) {
        result_slot[i].result = static_cast<int8_t>(no_buffer);
        return no_buffer;
    }
    if (!src) return code;
    std::memcpy(job_mirror_buffer(i), src, static_cast<size_t>(j.count));
    set_status(b, 0);
    return 0;
}

int write_job_span(int i, const sim_job& j)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    int code = 0;
    uint8_t* dst = sim_span(i, j, &code);
    if (code == no_buffer) {
        b->status = no_buffer;
        return no_buffer;
    }
    if (!dst) return code;
    std::memcpy(dst, job_mirror_buffer(i), static_cast<size_t>(j.count));
    set_status(b, 0);
    return 0;
}

bool access_denied(int i, const sim_job& j, int mode, int8_t code)
{
    if (access_allowed(&server_access, j.db_nr, mode) == 1) return false;
    pending[i] = 0;
    refuse_job(i, code);
    return true;
}

// What every fetch and write begins with; false when the job already ended.
bool begin_data_job(int i, int mode, int8_t denied, sim_job* j)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    restart_release_timer(b);
    shm_store(b->aktiv, 1);
    *j = read_job(b);
    if (check_params(i, *j) != 0) {
        pending[i] = 0;
        return false;
    }
    return !access_denied(i, *j, mode, denied);
}

void run_fetch(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    sim_job j;
    if (!begin_data_job(i, 'r', -70, &j)) return;
    int r = read_job_span(i, j);
    if (r == released) return;
    result_slot[i].result = static_cast<int8_t>(r);
    set_status(b, r);
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    shm_store(b->saccess, 1);
    if (r == 0) job_copy_to_segment(i, static_cast<int32_t>(j.count));
    pending[i] = 0;
    shm_store(b->saccess, 0);
    shm_store(b->retval, r == 0 ? 1 : r);
    shm_store(b->command, CMD_IDLE);
}

void run_write(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    sim_job j;
    if (!begin_data_job(i, 'w', -71, &j)) return;
    shm_store(b->saccess, 1);
    job_copy_to_mirror(i, static_cast<int32_t>(j.count));
    shm_store(b->saccess, 0);
    pending[i] = 0;
    int r = write_job_span(i, j);
    if (r == released) return;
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
    sim_job j = read_job(b);
    if (access_denied(i, j, 'r', -70)) return;
    int r = read_job_span(i, j);
    if (r == released) return;
    result_slot[i] = {static_cast<int8_t>(r == 0 ? 3 : -3), static_cast<uint8_t>(r), 0};
    rollover_totals(b);
    pending[i] = 1;
    shm_store(b->aktiv, 0);
    // A result the client has not taken yet is never overwritten; the
    // delivery step hands this one over later.
    if (shm_load(b->retval) != 0 || shm_load(b->caccess) != 0) return;
    shm_store(b->saccess, 1);
    if (r == 0) job_copy_to_segment(i, static_cast<int32_t>(j.count));
    set_status(b, r);
    pending[i] = 0;
    shm_store(b->saccess, 0);
    shm_store(b->retval, r == 0 ? 3 : -3);
    restart_release_timer(b);
}

}  // namespace

int sim_param_check(int i) { return check_params(i, read_job(auftr_block_at(shm_base, i))); }

// The block's release in the middle shows as what it left: no buffer.
int sim_read(int i)
{
    int r = read_job_span(i, read_job(auftr_block_at(shm_base, i)));
    return r == released ? no_buffer : r;
}
int sim_write(int i)
{
    int r = write_job_span(i, read_job(auftr_block_at(shm_base, i)));
    return r == released ? no_buffer : r;
}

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
