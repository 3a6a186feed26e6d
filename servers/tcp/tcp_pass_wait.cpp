#include "tcp_pass_wait.h"

#include <poll.h>

#include <initializer_list>

#include "tcp_link_table.h"
#include "tcp_transfer.h"

namespace {

// A job or life telegram that the connection will start in its next step.
bool has_work_to_start(const ip_conn& c)
{
    if (c.stat != ST_IDLE) return false;
    return c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_FETCH || c.flnk.cmd == FLNK_CLOCK || c.flnk.cmd == FLNK_LIFE;
}

short events_of(const ip_conn& c)
{
    if (c.fd < 0) return 0;
    if (c.stat == ST_CONNECT_PAUSE) return POLLOUT;
    if (c.stat < ST_TCP_CONNECTED || c.stat == ST_CLOSE || c.stat == ST_CLOSE_PAUSE || c.stat == ST_PAUSING) return 0;
    const bool sending = c.stat == ST_SENDING || c.stat == ST_SENDING_TPDUS || c.stat == ST_LIFE_SEND;
    if (sending) return xfer_wants_room(c) ? POLLOUT : POLLOUT | POLLIN;
    // A receive in its short pause (after nothing or the end of the stream) waits for the pause.
    return xfer_wants_room(c) ? 0 : POLLIN;
}

}  // namespace

void tcp_pass_wait(int max_ms)
{
    pollfd fds[ipag_max_plcs * 2];
    ip_conn* owners[ipag_max_plcs * 2];
    int n = 0;
    int timeout = max_ms;
    for (auto& p : ipag_table) {
        if (!p.defined) continue;
        for (ip_conn* c : {&p.ipwrite, &p.ipfetch}) {
            if (p.s7com && c == &p.ipfetch) continue;
            if (has_work_to_start(*c)) timeout = 0;
            const short ev = events_of(*c);
            if (ev == 0) continue;
            fds[n] = pollfd{c->fd, ev, 0};
            owners[n++] = c;
        }
    }
    if (poll(fds, static_cast<nfds_t>(n), timeout) <= 0) return;
    for (int k = 0; k < n; ++k) {
        if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) owners[k]->seen_input = 1;
        if (fds[k].revents & (POLLOUT | POLLHUP | POLLERR)) owners[k]->seen_room = 1;
    }
}
