// Fetch jobs (commands 1 and 21).
#include "job_intern.h"

namespace {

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
            sleep_ms(5);
            return step::wait;
        case 1:
            if (shm_load(b.saccess) != 0) {
                sleep_ms(5);
                cl.drop();
                n = 0;
                return step::wait;
            }
            cl.take();
            n = 2;
            return step::now;
        case 2:
            shm_store(b.retval, 0);
            cl.drop();
            store_params(b, r);
            shm_store(b.command, command);
            c.h.dest = dest;
            c.h.dest_count = static_cast<int32_t>(r.count);
            return issued(start_only);
        case 3: {
            int8_t rv = 0;
            if (!result_arrived(rv)) return step::wait;
            c.h.result = rv;
            take_status(c, r);
            if (rv != 1) {
                c.h.state = -1;
                result = rv;
                return step::done;
            }
            cl.take();
            n = 4;
            result = 0;
            return step::now;
        }
        case 4:
            if (shm_load(b.saccess) != 0) {
                cl.drop();
                sleep_ms(5);
                return step::wait;
            }
            cl.take();
            n = 5;
            return step::now;
        case 5:
            if (shm_load(b.saccess) != 0) {
                cl.drop();
                sleep_ms(5);
                n = 4;
                return step::wait;
            }
            n = 6;
            return step::now;
        default:
            switch (copy_from_block(c, cl, dest, static_cast<int32_t>(r.count))) {
            case copied::bad_buffer:
                c.h.state = -1;
                result = -11;
                return step::done;
            case copied::again:
                sleep_ms(5);
                n = 4;
                return step::wait;
            case copied::done: break;
            }
            c.h.state = -1;
            result = 0;
            return step::done;
        }
    }
};

}  // namespace

int fetch_intern(const job_request& r, void* dest, uint8_t command, bool start_only)
{
    int rc = check_job(r, {"** Fetch_intern", -16, start_only});
    if (rc != 0) return rc;
    job_context c = context_of(r);
    bool armed = arm_job_timer(c.h, r.timeout_s);
    fetch_steps f{{c, r, -99}, dest, command, start_only};
    rc = run_job(c, f, armed, -40);
    // A blocking call's destination is the caller's only until it returns.
    if (!start_only) c.h.dest = nullptr;
    return rc;
}
