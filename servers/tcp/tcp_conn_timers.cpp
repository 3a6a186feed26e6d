#include "tcp_conn_timers.h"

#include <algorithm>

namespace {

int64_t idle_us(const ip_conn& c)
{
    if (c.flnk.cmd != FLNK_IDLE) return -1;
    int64_t us = conn_no_deadline;
    // The life telegram is due when its timer runs out; a partner's
    // reconnect request when the idle timer does.
    if (c.life_delay > 1000) us = std::min(us, timer_us_left(&c.life_timer));
    if (c.partner_asked) us = std::min(us, timer_us_left(&c.idle_timer));
    return us;
}

}  // namespace

int64_t conn_quiet_us(const ip_conn& c)
{
    if (c.flnk.cmd == FLNK_UNUSED) return conn_no_deadline;
    switch (c.stat) {
    // Steps that lead into a pause or a connect's wait go on at once.
    case ST_NO_SOCKET:
    case ST_RECONNECT:
    case ST_CONNECTING:
    case ST_CLOSE_PAUSE: return 0;
    // A socket or bind that keeps failing comes back here without a
    // pause: the pass's pace stays the gap between its tries.
    case ST_NONBLOCK:
    case ST_CLOSE: return conn_step_look_us;
    case ST_CONNECT_PAUSE:
        // A job's fetch side spends an attempt in every pass of the pause.
        if (c.attempts > 0) return conn_step_look_us;
        return timer_us_left(&c.pause_timer);
    case ST_PAUSING: return timer_us_left(&c.pause_timer);
    case ST_IDLE: return idle_us(c);
    default: return -1;
    }
}
