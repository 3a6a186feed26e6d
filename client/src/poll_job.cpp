// Starting a poll (command 3): the server fetches again every period and
// the control calls collect each period's data.
#include <cstring>

#include "job_intern.h"

namespace {

constexpr uint64_t min_period_ms = 100;
constexpr uint64_t max_period_ms = 2000000;

struct poll_steps {
    job_context& c;
    const job_request& r;
    void* dest;
    uint64_t period_ms;
    claim cl{c.blk};
    int n = 0;
    int result = 0;

    step run()
    {
        debug_step("qxm_poll_intern", n);
        auftr_block& b = c.blk;
        switch (n) {
        case 0:
            c.h.kind = QX512_KIND_POLL;
            if (shm_load(b.command) == CMD_IDLE && shm_load(b.saccess) == 0) {
                cl.take();
                n = 1;
                return step::now;
            }
            sleep_ms(100);
            return step::wait;
        case 1:
            if (shm_load(b.saccess) == 0) {
                n = 2;
                return step::now;
            }
            cl.drop();
            sleep_ms(100);
            n = 0;
            return step::wait;
        default: {
            c.h.dest = dest;
            c.h.dest_count = static_cast<int32_t>(r.count);
            uint8_t* buf = buffer_for(c.seg, c.blk_nr, static_cast<int32_t>(r.count));
            if (!buf) {
                result = -11;
                return step::done;
            }
            std::memcpy(dest, buf, static_cast<size_t>(r.count));
            bool server_came = shm_load(b.saccess) != 0;
            cl.drop();
            if (server_came) {
                n = 0;
                return step::now;
            }
            shm_store(b.retval, 0);
            store_params(b, r);
            shm_store(b.poll_time, static_cast<int32_t>(period_ms));
            shm_store(b.command, CMD_POLL);
            c.h.result = 0;
            take_status(c, r);
            c.h.state = 3;
            result = 0;
            return step::done;
        }
        }
    }
};

}  // namespace

int poll_intern(const job_request& r, void* dest, uint64_t period_ms)
{
    if (period_ms < min_period_ms || period_ms > max_period_ms) return -19;
    int rc = check_job(r, {nullptr, -12, true});
    if (rc != 0) return rc;
    job_context c = context_of(r);
    bool armed = r.timeout_s > 0;
    if (armed) {
        int64_t ms = static_cast<int64_t>(r.timeout_s) * 1000;
        handle_timer_set(c.h, ms);
        c.h.period = static_cast<int32_t>(ms > INT32_MAX ? INT32_MAX : ms);
    }
    c.h.timer_armed = armed;

    poll_steps p{c, r, dest, period_ms};
    bool done = false;
    while (!done && !(armed && handle_timer_expired(c.h))) {
        if (server_shut_down(c.seg)) return -100;
        step s;
        while ((s = p.run()) == step::now) {
        }
        done = s == step::done;
    }
    if (server_shut_down(c.seg)) return -100;
    if (!done) return -99;
    return p.result;
}
