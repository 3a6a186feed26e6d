#include "sim_jobs.h"

#include <cstdint>
#include <cstring>

#include "access_map.h"
#include "job_blocks.h"
#include "job_runner.h"
#include "log.h"
#include "rc_reader.h"
#include "server_state.h"
#include "sim_blocks.h"

namespace {

// The last failing test decides the code. A poll's parameters are taken
// as they are: its span decides.
int check_params(const job_record& j)
{
    if (j.command == CMD_POLL) return 0;
    const int64_t start = j.start, count = j.count;
    int8_t code = 0;
    if (j.db_nr > 60999) code = RET_BAD_DB;
    if (start > 65532 || start < 0) code = RET_BAD_START;
    if (count > 65534 || count < 0) code = RET_BAD_COUNT;
    if (start + count > 65534) code = RET_BEYOND_DB;
    return code;
}

// Where a job's bytes lie in its simulated block, or null with the code
// the job ends with. start and count come from the client and are not
// trusted.
uint8_t* sim_span(const job_record& j, job_end* e)
{
    const int i = j.block;
    if (job_mirror_buffer(i) == nullptr) {
        // The status becomes the byte of -98.
        *e = {false, false, RET_NO_SERVER, 0, 0, false};
        return nullptr;
    }
    // Opens are not held up by jobs.
    if (!serve_mailbox_in_job(job_claim_block(i))) {
        *e = job_end_released;
        return nullptr;
    }
    const int64_t start = j.start, count = j.count;
    sim_db* db = sim_db_find(j.rcpu, j.block_typ, j.db_nr);
    if (!db) {
        *e = {false, false, RET_NO_SUCH_DB, 0, 0, false};
        return nullptr;
    }
    if (start < 0 || count < 0 || start + count > db->size || !job_span_ok(i, 0, j.count)) {
        *e = {false, false, RET_BEYOND_DB, 0, 0, false};
        return nullptr;
    }
    *e = {false, true, 0, 0, 0, false};
    return db->data + j.start;
}

// A failed poll ends with -3 whatever went wrong; the status says what.
job_end failed(const job_record& j, job_end e)
{
    e.status = static_cast<uint8_t>(e.code);
    if (j.command == CMD_POLL) e.code = RET_POLL_FAILED;
    return e;
}

job_end fetch_span(const job_record& j)
{
    job_end e{};
    const uint8_t* src = sim_span(j, &e);
    if (src == nullptr) return e.released ? e : failed(j, e);
    std::memcpy(job_mirror_buffer(j.block), src, static_cast<size_t>(j.count));
    e.copy = true;
    return e;
}

job_end write_span(const job_record& j)
{
    job_end e{};
    uint8_t* dst = sim_span(j, &e);
    if (dst == nullptr) return e.released ? e : failed(j, e);
    std::memcpy(dst, job_mirror_buffer(j.block), static_cast<size_t>(j.count));
    return e;
}

const job_link_ops sim_link = {
    .check = check_params,
    .fetch = fetch_span,
    .write = write_span,
    .rights = &server_access,
};

}  // namespace

void sim_run_job(int i) { job_run(i, sim_link); }

void sim_pass() { one_job_pass(sim_run_job); }
