// Fetch jobs (commands 1 and 21).
#include <cstring>

#include "job_intern.h"

namespace {

struct fetch_steps {
    job_context& c;
    const job_request& r;
    void* dest;
    uint8_t command;
    bool start_only;
    claim cl{c.blk};
    int n = 0;
    int result = -99;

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
            c.h.state = 3;
            c.h.result = 0;
            take_status(c, r);
            result = 0;
            if (start_only) return step::done;
            sleep_ms(10);
            n = 3;
            return step::wait;
        case 3: {
            int8_t rv = shm_load(b.retval);
            if (rv == 0) {
                sleep_ms(5);
                return step::wait;
            }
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
        default: {
            uint8_t* buf = buffer_for(c.seg, c.blk_nr, static_cast<int32_t>(r.count));
            if (!buf) {
                c.h.state = -1;
                result = -11;
                return step::done;
            }
            std::memcpy(dest, buf, static_cast<size_t>(r.count));
            bool server_came = shm_load(b.saccess) != 0;
            cl.drop();
            if (server_came) {
                sleep_ms(5);
                n = 4;
                return step::wait;
            }
            c.h.state = -1;
            result = 0;
            return step::done;
        }
        }
    }
};

}  // namespace

int fetch_intern(const job_request& r, void* dest, uint8_t command, bool start_only)
{
    int rc = check_job(r, {"** Fetch_intern", -16, start_only});
    if (rc != 0) return rc;
    job_context c = context_of(r);
    bool armed = r.timeout_s > 0;
    if (armed) handle_timer_set(c.h, static_cast<int64_t>(r.timeout_s) * 1000);
    c.h.timer_armed = armed;

    fetch_steps f{c, r, dest, command, start_only};
    bool done = false;
    while (!done && !(armed && handle_timer_expired(c.h))) {
        if (server_shut_down(c.seg)) return -100;
        step s;
        while ((s = f.run()) == step::now) {
        }
        done = s == step::done;
    }
    if (server_shut_down(c.seg)) return -100;
    if (!done) return -40;
    return f.result;
}
