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
    if (j.db_nr > 60999) code = RET_BAD_DB;
    if (j.start > 65532 || j.start < 0) code = RET_BAD_START;
    if (j.count > 65534 || j.count < 0) code = RET_BAD_COUNT;
    if (j.start + j.count > 65534) code = RET_BEYOND_DB;
    if (code == 0) return 0;
    refuse_job(i, code);
    return -1;
}

// How the data part of a job ended.
enum class span_end {
    done,       // bytes copied
    failed,     // no such block or span outside it: code says which
    no_buffer,  // the block has no buffer (status becomes the byte of -98)
    released,   // a release-all freed the block in the middle: leave it alone
};

struct span_result {
    span_end end;
    int8_t code;
};

// Where a job's bytes lie in its simulated block. start and count come
// from the client and are not trusted.
uint8_t* sim_span(int i, const sim_job& j, span_result* r)
{
    if (job_mirror_buffer(i) == nullptr) {
        *r = {span_end::no_buffer, RET_NO_SERVER};
        return nullptr;
    }
    // Opens are not held up by jobs.
    if (!serve_mailbox_in_job(job_claim_block(i))) {
        *r = {span_end::released, 0};
        return nullptr;
    }
    sim_db* db = sim_db_find(j.rcpu, j.block_typ, j.db_nr);
    if (!db) {
        *r = {span_end::failed, RET_NO_SUCH_DB};
        return nullptr;
    }
    if (j.start < 0 || j.count < 0 || j.start + j.count > db->size ||
        !job_span_ok(i, 0, static_cast<int32_t>(j.count))) {
        *r = {span_end::failed, RET_BEYOND_DB};
        return nullptr;
    }
    *r = {span_end::done, 0};
    return db->data + j.start;
}

void set_status(auftr_block* b, int status)
{
    shm_store(b->status, static_cast<uint8_t>(status));
    shm_store(b->kstatus, 0);
}

span_result read_job_span(int i, const sim_job& j)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    span_result r{};
    uint8_t* src = sim_span(i, j, &r);
    if (r.end == span_end::no_buffer) own_blocks[i].result.result = RET_NO_SERVER;
    if (!src) return r;
    std::memcpy(job_mirror_buffer(i), src, static_cast<size_t>(j.count));
    set_status(b, 0);
    return r;
}

span_result write_job_span(int i, const sim_job& j)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    span_result r{};
    uint8_t* dst = sim_span(i, j, &r);
    if (r.end == span_end::no_buffer) b->status = static_cast<uint8_t>(RET_NO_SERVER);
    if (!dst) return r;
    std::memcpy(dst, job_mirror_buffer(i), static_cast<size_t>(j.count));
    set_status(b, 0);
    return r;
}

// The code a job ends with: 0 for done, else the span's code (the byte of
// -98 for a block without buffer).
int span_code(const span_result& r)
{
    return r.end == span_end::done ? 0 : r.code;
}

bool access_denied(int i, const sim_job& j, int mode, int8_t code)
{
    if (access_allowed(&server_access, j.db_nr, mode) == 1) return false;
    own_blocks[i].pending = 0;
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
        own_blocks[i].pending = 0;
        return false;
    }
    return !access_denied(i, *j, mode, denied);
}

void run_fetch(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    sim_job j;
    if (!begin_data_job(i, 'r', RET_NO_READ_RIGHT, &j)) return;
    const span_result sr = read_job_span(i, j);
    if (sr.end == span_end::released) return;
    const int r = span_code(sr);
    own_blocks[i].result.result = static_cast<int8_t>(r);
    set_status(b, r);
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    {
        buffer_claim held(b);
        if (r == 0) job_copy_to_segment(i, static_cast<int32_t>(j.count));
        own_blocks[i].pending = 0;
    }
    job_put_retval(i, static_cast<int8_t>(r == 0 ? RET_FETCH_DONE : r));
    shm_store(b->command, CMD_IDLE);
}

void run_write(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    sim_job j;
    if (!begin_data_job(i, 'w', RET_NO_WRITE_RIGHT, &j)) return;
    {
        buffer_claim held(b);
        job_copy_to_mirror(i, static_cast<int32_t>(j.count));
    }
    own_blocks[i].pending = 0;
    const span_result sr = write_job_span(i, j);
    if (sr.end == span_end::released) return;
    const int r = span_code(sr);
    set_status(b, r);
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    job_put_retval(i, static_cast<int8_t>(r == 0 ? RET_WRITE_DONE : r));
    shm_store(b->command, CMD_IDLE);
}

void run_poll(int i)
{
    auftr_block* b = auftr_block_at(shm_base, i);
    shm_store(b->aktiv, 1);
    sim_job j = read_job(b);
    if (access_denied(i, j, 'r', RET_NO_READ_RIGHT)) return;
    const span_result sr = read_job_span(i, j);
    if (sr.end == span_end::released) return;
    const int r = span_code(sr);
    own_blocks[i].result = {r == 0 ? RET_POLL_DONE : RET_POLL_FAILED, static_cast<uint8_t>(r), 0};
    rollover_totals(b);
    own_blocks[i].pending = 1;
    shm_store(b->aktiv, 0);
    // A result the client has not taken yet is never overwritten; the
    // delivery step hands this one over later.
    if (shm_load(b->retval) != 0 || shm_load(b->caccess) != 0) return;
    {
        buffer_claim held(b);
        if (r == 0) job_copy_to_segment(i, static_cast<int32_t>(j.count));
        set_status(b, r);
        own_blocks[i].pending = 0;
    }
    job_put_retval(i, r == 0 ? RET_POLL_DONE : RET_POLL_FAILED);
    restart_release_timer(b);
}

}  // namespace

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

void sim_pass() { one_job_pass(sim_run_job); }
