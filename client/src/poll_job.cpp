// Starting a poll (command 3): the server fetches again every period and
// the control calls collect each period's data.
#include "job_intern.h"

namespace {

constexpr uint64_t min_period_ms = 100;
// Both limits are accepted, and this one keeps the cast to the 32-bit poll_time lossless.
constexpr uint64_t max_period_ms = 2000000;

struct poll_steps : job_steps {
    void* dest;
    uint64_t period_ms;

    step run()
    {
        debug_step("qxm_poll_intern", n);
        auftr_block& b = c.blk;
        if (n == 0) c.h.kind = QX512_KIND_POLL;
        if (n < 2) return claim_idle_block(100);
        c.h.dest = dest;
        c.h.dest_count = static_cast<int32_t>(r.count);
        switch (copy_from_block(dest, static_cast<int32_t>(r.count))) {
        case copied::bad_buffer: result = RET_BUFFER_TOO_SMALL; return step::done;
        // The server entered during the copy and copy_claimed has dropped the claim, so the block
        // must be claimed anew from step 0.
        case copied::again: n = 0; return step::now;
        case copied::done: break;
        }
        shm_store(b.retval, RET_RUNNING);
        store_params(b, r);
        shm_store(b.poll_time, static_cast<int32_t>(period_ms));
        // Written last: the server may act on the command at once, so retval, parameters and
        // period must already be in place.
        shm_store(b.command, CMD_POLL);
        return issued(true);
    }
};

}  // namespace

int poll_intern(const job_request& r, void* dest, uint64_t period_ms)
{
    // Tested before job_call, so a period of 99 returns without touching the handle or its timer.
    if (period_ms < min_period_ms || period_ms > max_period_ms) return RET_BAD_POLL_TIME;
    return job_call<poll_steps>(check_job(r, {nullptr, RET_BAD_HANDLE, true}), r, RET_RUNNING,
                                RET_CLIENT_TIMEOUT, dest, period_ms);
}
