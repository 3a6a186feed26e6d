// Write jobs (commands 2 and 22).
#include "job_intern.h"

namespace {

struct write_steps : job_steps {
    const void* data;
    uint8_t command;
    bool start_only;

    // Steps 0 and 1 claim the block, step 2 copies the data and issues the command, and step 3,
    // reached by blocking calls only, waits for the result.
    step run()
    {
        debug_step("Write_intern", n);
        auftr_block& b = c.blk;
        if (n == 0) c.h.kind = QX512_KIND_WRITE;
        if (n < 2) return claim_idle_block(5);
        if (n == 2) {
            switch (copy_into_block(data, static_cast<int32_t>(r.count))) {
            case copied::bad_buffer: result = RET_BUFFER_TOO_SMALL; return step::done;
            case copied::again: n = 0; return step::now;
            case copied::done: break;
            }
            shm_store(b.retval, RET_RUNNING);
            store_params(b, r);
            shm_store(b.command, command);
            return issued(start_only);
        }
        int8_t rv = 0;
        // result_arrived has already set the 5 ms pause, and n stays 3, so the next run looks
        // again.
        if (!result_arrived(rv)) return step::wait;
        c.h.state = -1;
        c.h.result = rv;
        result = rv;
        take_status(c, r);
        return step::done;
    }
};

}  // namespace

int write_intern(const job_request& r, const void* data, uint8_t command, bool start_only)
{
    // The initial result never reaches the caller: each path to done sets its own, and an expired
    // timer gives RET_SEND_TIMEOUT.
    return job_call<write_steps>(check_job(r, {"** Write_intern", RET_BAD_CLIENT_HANDLE, start_only}), r,
                                 RET_CLIENT_TIMEOUT, RET_SEND_TIMEOUT,
                                 data, command, start_only);
}
