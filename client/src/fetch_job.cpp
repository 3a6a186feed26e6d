// Fetch jobs (commands 1 and 21).
#include "job_intern.h"

namespace {

// Steps 0 and 1 wait for a free block and claim it, step 2 writes the order, step 3 waits for the
// result, and step 4, the default case, collects the data. Step 1 goes back to 0 if saccess has
// become set in between.
struct fetch_steps : job_steps {
    void* dest;
    uint8_t command;
    bool start_only;

    step run()
    {
        debug_step("Fetch_intern", n);
        auftr_block& b = c.blk;
        switch (n) {
        case 0:
            c.h.kind = QX512_KIND_FETCH;
            c.h.state = 0;
            if (shm_load(b.command) == CMD_IDLE && shm_load(b.saccess) == 0) {
                cl.drop();
                n = 1;
                return step::now;
            }
            return wait_for(5);
        case 1:
            if (shm_load(b.saccess) != 0) {
                cl.drop();
                n = 0;
                return wait_for(5);
            }
            cl.take();
            n = 2;
            return step::now;
        case 2:
            // Overwrites the previous job's result before the command goes out, so that step 3
            // cannot take an old code for the new one.
            shm_store(b.retval, RET_RUNNING);
            cl.drop();
            store_params(b, r);
            // Written after the parameters, because the command is what makes the block an order
            // and the fields must be complete by then.
            shm_store(b.command, command);
            c.h.dest = dest;
            c.h.dest_count = static_cast<int32_t>(r.count);
            return issued(start_only);
        case 3: {
            int8_t rv = 0;
            if (!result_arrived(rv)) return step::wait;
            c.h.result = rv;
            take_status(c, r);
            if (rv != RET_FETCH_DONE) {
                c.h.state = -1;
                result = rv;
                return step::done;
            }
            n = 4;
            // A fetch whose data was collected keeps this code; fetch7() turns it into
            // RET_FETCH_DONE for blocking calls.
            result = RET_RUNNING;
            return step::now;
        }
        default: {
            int bad = 0;
            step st = collect_result(dest, static_cast<int32_t>(r.count), bad);
            if (st != step::done) return st;
            c.h.state = -1;
            if (bad) {
                // The data never got out: the result is taken, not left
                // for a later look to report as a success.
                shm_store(b.retval, RET_RUNNING);
                result = bad;
            }
            return step::done;
        }
        }
    }

    // A blocking call's destination is the caller's only until it returns.
    int finish(int rc)
    {
        // A start-only job keeps the pointer, so its buffer must outlive this call.
        if (!start_only) c.h.dest = nullptr;
        return rc;
    }
};

}  // namespace

int fetch_intern(const job_request& r, void* dest, uint8_t command, bool start_only)
{
    return job_call<fetch_steps>(check_job(r, {"** Fetch_intern", RET_BAD_CLIENT_HANDLE, start_only}), r,
                                 RET_CLIENT_TIMEOUT, RET_DATA_TIMEOUT,
                                 dest, command, start_only);
}
