#include "tcp_pass_wait.h"

#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "segment_wake.h"
#include "tcp_conn_states.h"
#include "tcp_conn_timers.h"
#include "tcp_doorbell.h"
#include "tcp_link_kind.h"
#include "tcp_transfer.h"
#include "tcp_uring_wait.h"
#include "tick_timer.h"

namespace {

constexpr int conn_slots = ipag_max_plcs * 2;
static_assert(conn_slots + 1 <= uring_max_events);
// The doorbell's descriptor in the epoll set, after the connections.
constexpr uint32_t bell_slot = conn_slots;
// A pass that waits on a timer it cannot see (an exchange whose socket
// has nothing to report) looks again after this long, as it always has.
constexpr int64_t timer_look_us = conn_step_look_us;

// The sockets stay registered in one epoll set, so an idle pass costs one
// wait on one descriptor, however many PLCs are connected.
int epoll_fd = -1;
struct registration {
    int fd = -1;
    uint32_t events = 0;
};
registration registered[conn_slots];

// epoll_pwait2 waits in microseconds; a kernel without it gets
// epoll_wait, its wait rounded up to whole milliseconds.
int epoll_wait_us(int fd, epoll_event* evs, int max, const timespec& timeout)
{
    static bool has_pwait2 = true;
    if (has_pwait2) {
        const int n = epoll_pwait2(fd, evs, max, &timeout, nullptr);
        if (n >= 0 || errno != ENOSYS) return n;
        has_pwait2 = false;
    }
    const int64_t us = static_cast<int64_t>(timeout.tv_sec) * 1000000 + timeout.tv_nsec / 1000;
    return epoll_wait(fd, evs, max, static_cast<int>((us + 999) / 1000));
}

ip_conn* conn_at(int slot)
{
    ipag_plc& p = ipag_table[slot / 2];
    if (!p.defined) return nullptr;
    if (slot % 2 == 1) return plc_kind(p).sides > 1 ? &p.ipfetch : nullptr;
    return &p.ipwrite;
}

// A job or life telegram that the connection will start in its next step.
bool has_work_to_start(const ip_conn& c)
{
    if (c.stat != ST_IDLE) {
        const conn_state_info* s = conn_state_row(c.stat);
        return s && s->goes_on_at_once;
    }
    return c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_FETCH || c.flnk.cmd == FLNK_CLOCK || c.flnk.cmd == FLNK_LIFE;
}

uint32_t events_of(const ip_conn& c)
{
    if (c.fd < 0) return 0;
    switch (conn_state_interest(c.stat)) {
    case socket_interest::none: return 0;
    case socket_interest::connect: return EPOLLOUT;
    case socket_interest::send: return xfer_wants_room(c) ? uint32_t{EPOLLOUT} : uint32_t{EPOLLOUT | EPOLLIN};
    case socket_interest::receive:
        // After the end of the stream the socket stays readable: that pause runs its time.
        return xfer_after_eof(c) ? 0u : uint32_t{EPOLLIN};
    }
    return 0;
}

void update(int slot, int fd, uint32_t events)
{
    registration& r = registered[slot];
    epoll_event ev{};
    ev.events = events;
    ev.data.u32 = static_cast<uint32_t>(slot);
    if (r.fd >= 0 && (r.fd != fd || events == 0)) {
        // A closed socket has left the set by itself; the error is expected then.
        epoll_ctl(epoll_fd, EPOLL_CTL_DEL, r.fd, nullptr);
        r = registration{};
    }
    if (fd < 0 || events == 0) return;
    if (r.fd == fd && r.events == events) return;
    if (epoll_ctl(epoll_fd, r.fd == fd ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) {
        // The number may belong to a new socket (MOD finds nothing) or still be known (ADD exists).
        if (errno == ENOENT) epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
        if (errno == EEXIST) epoll_ctl(epoll_fd, EPOLL_CTL_MOD, fd, &ev);
    }
    r = registration{fd, events};
}

// Whatever ends this connection's present state reaches the epoll set:
// data, room, a connect's end, or a timer the socket's answer would beat.
bool ends_by_event(const ip_conn& c)
{
    if (c.flnk.cmd == FLNK_UNUSED) return true;
    return c.stat >= ST_TCP_CONNECTED ? events_of(c) != 0 || c.stat == ST_IDLE : c.stat == ST_CONNECT_PAUSE;
}

bool bell_registered = false;

// A PLC near by answers, and a client whose job just ended writes its
// next one, sooner than a sleeping process is woken on many machines (a
// virtual one's wake-up alone can cost tens of microseconds). So while an
// answer is due or a job has just ended, and recent news came that soon,
// the pass looks at its sockets and the doorbell for up to this long
// before it sleeps. News that takes longer switches the looking off, until
// some comes that soon again.
constexpr int64_t news_look_us = 100;
// How long the last awaited answer or next job took, from the wait's start.
int64_t last_news_us = 0;

bool answer_due(const ip_conn& c)
{
    const conn_state_info* s = conn_state_row(c.stat);
    return c.fd >= 0 && s && s->answer_due;
}

// Looks at the epoll set (without waiting) and the doorbell until either
// has news or the look's time is over; the number of events, 0 for none.
int look_for_news(epoll_event* evs, int max, const shm_header* bell, uint32_t bell_noted)
{
    const int64_t t0 = mono_us();
    for (int k = 0; k < 1000000; ++k) {
        const int n = epoll_wait_us(epoll_fd, evs, max, timespec{0, 0});
        if (n != 0) return n;
        if (wake_load(bell->doorbell) != bell_noted) return 0;
        if (mono_us() - t0 >= news_look_us) return 0;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return 0;
}

}  // namespace

void tcp_pass_wait(int64_t max_us, shm_header* bell, uint32_t bell_noted, bool job_ended)
{
    if (epoll_fd < 0) epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    int64_t timeout_us = max_us;
    // Where the kernel has it, the doorbell's futex is waited on beside
    // the epoll set in one ring; else the waiter thread's eventfd joins the set.
    if (bell && epoll_fd >= 0 && !bell_registered && !uring_wait_active() &&
        !uring_wait_open(&bell->doorbell, epoll_fd)) {
        const int fd = doorbell_fd(&bell->doorbell);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = bell_slot;
        bell_registered = fd >= 0 && epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) == 0;
    }
    // Without the doorbell in the wait a job waits out the whole wait.
    if (bell && !bell_registered && !uring_wait_active()) {
        bell = nullptr;
        if (timeout_us > timer_look_us) timeout_us = timer_look_us;
    }
    bool awaiting = false;  // a connection awaits its PLC's answer
    for (int slot = 0; slot < conn_slots; ++slot) {
        ip_conn* c = conn_at(slot);
        if (!c) continue;
        if (has_work_to_start(*c)) timeout_us = 0;
        if (answer_due(*c)) awaiting = true;
        // Pauses and connects end by their own deadlines: the wait runs to the earliest.
        const int64_t quiet_us = conn_quiet_us(*c);
        if (quiet_us >= 0) {
            if (quiet_us < timeout_us) timeout_us = quiet_us;
        } else if (!ends_by_event(*c) && timeout_us > timer_look_us) {
            timeout_us = timer_look_us;
        }
        // A socket that was closed and opened again since the last pass is registered anew.
        if (registered[slot].fd == c->fd && registered[slot].fd >= 0 && c->stat < ST_TCP_CONNECTED &&
            c->stat != ST_CONNECT_PAUSE)
            registered[slot] = registration{};
        update(slot, c->fd, events_of(*c));
    }
    if (epoll_fd < 0) {
        const timespec pause{0, static_cast<long>(max_us * 1000)};
        nanosleep(&pause, nullptr);
        return;
    }
    epoll_event evs[conn_slots + 1];
    int n = 0;
    // Only beside the doorbell: FAST_WAKE OFF keeps the old waits.
    const bool news_due = bell && (awaiting || job_ended);
    const int64_t wait_began = news_due ? mono_us() : 0;
    bool looked = false;
    if (news_due && timeout_us > 0 && last_news_us <= news_look_us && spinning_helps()) {
        n = look_for_news(evs, conn_slots + 1, bell, bell_noted);
        looked = n != 0 || wake_load(bell->doorbell) != bell_noted;
    }
    // Without the doorbell a job written meanwhile is met after at most one
    // short wait (200 us while jobs come and go), which is why the caller
    // keeps it that short then. With it, the flag goes up before the last
    // look at the counter, so a client either sees the flag and wakes the
    // waiter (the ring's futex wait or the waiter thread), or the pass sees
    // the counter moved and does not wait.
    if (!looked) {
        if (bell) {
            wake_flag(bell->server_waiting, true);
            if (wake_load(bell->doorbell) != bell_noted) timeout_us = 0;
        }
        // One wait with a timeout in microseconds: on the ring (doorbell word
        // and epoll set together) or on the epoll set itself.
        const timespec timeout{static_cast<time_t>(timeout_us / 1000000),
                               static_cast<long>(timeout_us % 1000000) * 1000};
        if (bell && timeout_us > 0 && uring_wait_active()) {
            // The ring hands over the set's events, or on older kernels only
            // says that it has some; then they are taken without waiting.
            const unsigned got = uring_wait(bell_noted, timeout, evs, conn_slots + 1, &n);
            if ((got & uring_epoll_ready) && !(got & uring_epoll_taken))
                n = epoll_wait_us(epoll_fd, evs, conn_slots + 1, timespec{0, 0});
        }
        else
            n = epoll_wait_us(epoll_fd, evs, conn_slots + 1, timeout);
        if (bell) wake_flag(bell->server_waiting, false);
    }
    if (news_due) {
        const int64_t took = mono_us() - wait_began;
        const bool rung = wake_load(bell->doorbell) != bell_noted;
        // A ring while only an answer is due says nothing of the answer's time.
        if (n > 0 || (rung && job_ended) || took >= timeout_us) last_news_us = took;
    }
    for (int k = 0; k < n; ++k) {
        if (evs[k].data.u32 == bell_slot) {
            doorbell_drain();
            continue;
        }
        ip_conn* c = conn_at(static_cast<int>(evs[k].data.u32));
        if (!c) continue;
        if (evs[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) c->seen_input = 1;
        if (evs[k].events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) c->seen_room = 1;
    }
}
