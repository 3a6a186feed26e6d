// Write jobs (commands 2 and 22).
#include <cstring>

#include "job_intern.h"

namespace {

struct write_steps {
    job_context& c;
    const job_request& r;
    const void* data;
    uint8_t command;
    bool start_only;
    claim cl{c.blk};
    int n = 0;
    int result = -99;

    step run()
    {
        debug_step("Write_intern", n);
        auftr_block& b = c.blk;
        switch (n) {
        case 0:
            c.h.kind = QX512_KIND_WRITE;
            if (shm_load(b.command) == CMD_IDLE && shm_load(b.saccess) == 0) {
                cl.take();
                n = 1;
                return step::now;
            }
            sleep_ms(5);
            return step::wait;
        case 1:
            if (shm_load(b.saccess) == 0) {
                n = 2;
                return step::now;
            }
            cl.drop();
            sleep_ms(5);
            n = 0;
            return step::wait;
        case 2: {
            uint8_t* buf = buffer_for(c.seg, c.blk_nr, static_cast<int32_t>(r.count));
            if (!buf) {
                result = -11;
                return step::done;
            }
            std::memcpy(buf, data, static_cast<size_t>(r.count));
            bool server_came = shm_load(b.saccess) != 0;
            cl.drop();
            if (server_came) {
                n = 0;
                return step::now;
            }
            shm_store(b.retval, 0);
            store_params(b, r);
            shm_store(b.command, command);
            c.h.result = 0;
            c.h.state = 3;
            take_status(c, r);
            result = 0;
            if (start_only) return step::done;
            sleep_ms(10);
            n = 3;
            return step::wait;
        }
        default: {
            int8_t rv = shm_load(b.retval);
            if (rv == 0) {
                sleep_ms(5);
                return step::wait;
            }
            c.h.state = -1;
            c.h.result = rv;
            result = rv;
            take_status(c, r);
            return step::done;
        }
        }
    }
};

}  // namespace

int write_intern(const job_request& r, const void* data, uint8_t command, bool start_only)
{
    int rc = check_job(r, {"** Write_intern", -16, start_only});
    if (rc != 0) return rc;
    job_context c = context_of(r);
    bool armed = r.timeout_s > 0;
    if (armed) handle_timer_set(c.h, static_cast<int64_t>(r.timeout_s) * 1000);
    c.h.timer_armed = armed;

    write_steps w{c, r, data, command, start_only};
    bool done = false;
    while (!done && !(armed && handle_timer_expired(c.h))) {
        if (server_shut_down(c.seg)) return -100;
        step s;
        while ((s = w.run()) == step::now) {
        }
        done = s == step::done;
    }
    if (server_shut_down(c.seg)) return -100;
    if (!done) return -35;
    return w.result;
}
