/*
 * Brings the connections of the PLC links up and keeps them up, one state step at a time. At
 * start-up tcp_link_startup prepares each defined PLC and makes a first attempt with ipag_connect;
 * after that ipag_service steps the same state machine once per pass, so whatever the first
 * attempt left unfinished is carried on there. open_socket and connect_step lead to a connected
 * socket, from where the steps of the PLC's link kind take over. Failures go back to a new socket,
 * with or without a pause. The write and fetch connections of a PLC share no socket, but pass each
 * other reconnect requests and their set-up state.
 */
#include "tcp_connection.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "log.h"
#include "result_codes.h"
#include "segment_layout.h"
#include "server_skeleton.h"
#include "server_state.h"
#include "tcp_doorbell.h"
#include "tcp_socket.h"
#include "text_util.h"

// conn_step points this at its connection before stepping it, because a signal handler gets no
// argument that tells whose socket broke. The pointer itself is volatile, as the handler reads it
// in the middle of other code.
ip_conn* volatile conn_running = nullptr;

namespace {

bool is_setup_state(int32_t s) { return s == ST_CR_BUILD || s == ST_CR_SEND || s == ST_CC_RECV; }

void on_sigpipe(int)
{
    // Read once into a local, so that the test and the use see the same pointer.
    ip_conn* c = conn_running;
    if (c) c->stat = ST_CLOSE;
}

// A name that stops or starts resolving is logged once for the PLC, not
// at every try of its two connections.
void note_lookup(ipag_plc& plc, bool resolved)
{
    // host_unresolved holds the last state logged, so an unchanged result ends here and only a
    // change reaches the log.
    if (resolved == !plc.host_unresolved) return;
    plc.host_unresolved = !resolved;
    // The CPU number is the position in ipag_table, so plc must be an element of that table and
    // not a copy.
    const int cpu = static_cast<int>(&plc - ipag_table);
    if (resolved)
        log_printf('t', " [10] CPU %i: host \"%s\" found again\n", cpu, plc.plc_name);
    else
        log_printf('t', " [10] CPU %i: host \"%s\" not found, trying again every %i s\n", cpu, plc.plc_name,
                   plc.ipwrite.retry_pause_ms / 1000);
}

// The opening steps of a connect: socket, non-blocking; false on failure
// (ST_CLOSE; a name that does not resolve takes the retry pause instead,
// so that the name server is not asked again in every pass).
bool open_socket(ipag_plc& plc, ip_conn& c)
{
    int fd = sock_open(&c.addr, c.host, c.remote_port, c.local_port, c.life_delay);
    // Only -3 counts as an unresolved name; any other failure of sock_open is treated as a name
    // that was found.
    note_lookup(plc, fd != -3);
    if (fd < 0) {
        // ST_CLOSE leads to a new try without a pause, ST_CLOSE_PAUSE waits retry_pause_ms first.
        c.stat = fd == -3 ? ST_CLOSE_PAUSE : ST_CLOSE;
        return false;
    }
    c.fd = fd;
    c.stat = ST_NONBLOCK;
    if (sock_nonblock(fd, true) != 0) {
        conn_close(c);
        c.stat = ST_CLOSE;
        return false;
    }
    c.stat = ST_CONNECTING;
    return true;
}

bool is_finished(int32_t cmd) { return cmd == FLNK_WRITE_DONE || cmd == FLNK_FETCH_DONE || cmd == FLNK_CLOCK_DONE; }

// Tries the connect on the socket that open_socket made. -1 means not finished yet: the socket is
// kept and tried again after the pause or once it reports room. A lower value gives the socket up,
// and 0 or more is a connection.
void connect_step(const ipag_plc& plc, ip_conn& c)
{
    if (c.flnk.cmd == FLNK_IDLE) c.flnk.result = 0;
    int r = sock_connect(&c.addr, c.fd);
    if (r == -1) {
        timer_set(&c.pause_timer, c.retry_pause_ms);
        c.stat = ST_CONNECT_PAUSE;
        // Forgets a report from before this try; otherwise it would end the new pause at once.
        c.seen_room = 0;
        return;
    }
    if (r < 0) {
        c.stat = ST_CLOSE_PAUSE;
        return;
    }
    // A fresh connection settles the reconnect requests in both directions, or it would soon be
    // closed again for an old one.
    c.ask_partner = 0;
    c.partner_asked = 0;
    // A finished job that failed is cleared away so the slot is idle on the new connection. A
    // finished job with a result of 0 or more keeps its command and result.
    if (is_finished(c.flnk.cmd) && c.flnk.result < 0) {
        c.flnk.cmd = FLNK_IDLE;
        c.cmd_rdy = 0;
        c.flnk.result = 0;
    }
    const link_kind_steps* k = plc_kind(plc).steps;
    c.stat = k ? k->connected_state : ST_CLOSE_PAUSE;
    timer_set(&c.idle_timer, c.idle_close_ms);
    timer_set(&c.life_timer, c.life_delay);
}

void life_timer_step(ip_conn& c, conn_side side)
{
    // A life_delay of 1000 or less switches life telegrams off; conn_quiet_us uses the same limit
    // for its sleep.
    if (c.life_delay <= 1000 || c.stat != ST_IDLE) return;
    const int32_t own = side == conn_side::fetch ? FLNK_FETCH : FLNK_WRITE;
    if (c.flnk.cmd == own) {
        // A job of this side puts the telegram off by a full period. With life_delay 30000,
        // FLNK_LIFE is entered once the timer has run 30 s and no job is pending.
        timer_set(&c.life_timer, c.life_delay);
    } else if (c.flnk.cmd == FLNK_IDLE && timer_read(&c.life_timer) < 1) {
        timer_set(&c.life_timer, c.life_delay);
        c.flnk.cmd = FLNK_LIFE;
    }
}

// Moves one connection on by at most a few state changes and does not wait for timers: a pause is
// a state that later passes come back to. The timers are looked at before the switch, so a job or
// state they set is acted on in the same pass.
void conn_step(ipag_plc& plc, ip_conn& c, conn_side side)
{
    conn_running = &c;
    // A connection marked unused holds no socket, and the return keeps it from ever reaching
    // open_socket.
    if (c.flnk.cmd == FLNK_UNUSED) {
        conn_close(c);
        c.stat = ST_NO_SOCKET;
        return;
    }
    life_timer_step(c, side);
    // The partner's request waits until the idle timer has run out, so a connection in recent use
    // is not torn down. ST_RECONNECT set here is picked up by the switch below, which opens the
    // new socket in this same pass.
    if (c.stat == ST_IDLE && c.partner_asked && timer_read(&c.idle_timer) < 1) {
        c.partner_asked = 0;
        conn_close(c);
        c.stat = ST_RECONNECT;
    }
    switch (c.stat) {
    case ST_NO_SOCKET:
    case ST_RECONNECT: open_socket(plc, c); break;
    case ST_CONNECTING: connect_step(plc, c); break;
    case ST_CONNECT_PAUSE:
        // The socket's report of a finished connect ends the pause early;
        // only a pause that ran out is a retry that costs the write side an attempt.
        if (side == conn_side::fetch) conn_take_attempt(c);
        if (c.seen_room) {
            // The socket stays open; the next pass calls sock_connect on it again to learn how the
            // connect ended.
            c.stat = ST_CONNECTING;
        } else if (timer_read(&c.pause_timer) < 1) {
            if (side == conn_side::write) conn_take_attempt(c);
            c.stat = ST_CONNECTING;
        }
        break;
    case ST_CLOSE_PAUSE:
        // The socket is closed before the pause, not after it, so nothing is held open while
        // waiting. The pause then ends in ST_RECONNECT, which opens a new one.
        conn_close(c);
        timer_set(&c.pause_timer, c.retry_pause_ms);
        conn_take_attempt(c);
        c.stat = ST_PAUSING;
        break;
    case ST_PAUSING:
        if (timer_read(&c.pause_timer) < 1) c.stat = ST_RECONNECT;
        break;
    case ST_CLOSE:
        conn_close(c);
        c.stat = ST_RECONNECT;
        break;
    // open_socket never returns in this state, so it is left by way of ST_CLOSE, which drops the
    // socket and starts over.
    case ST_NONBLOCK: c.stat = ST_CLOSE; break;
    default:
        if (c.stat >= ST_TCP_CONNECTED) {
            const link_kind_steps* k = plc_kind(plc).steps;
            if (k) k->step(plc, c, side);
        }
        break;
    }
    // Both reports count for one step only; the wait before the next pass has to set them anew.
    c.seen_input = 0;
    c.seen_room = 0;
    conn_running = nullptr;
}

void announce_connected(int cpu)
{
    ipag_plc& p = ipag_table[cpu];
    if (!p.defined || p.announced) return;
    // Works for links of one connection too, since ipag_service copies the write state into the
    // fetch side.
    if (p.ipwrite.stat == ST_IDLE && p.ipfetch.stat == ST_IDLE) {
        log_printf('t', " [10] CPU %i now connected\n", cpu);
        p.announced = true;
    }
}

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Sets a connection to its start values. life_delay and idle_close_ms must be filled in before, as
// the timers start from them. fd is overwritten without closing, so the connection must not hold
// an open socket.
void init_conn(const ipag_plc& p, ip_conn& c)
{
    c.simatic_type = p.simatic_type;
    c.kind = &plc_kind(p);
    copy_bounded(c.host, p.plc_name, sizeof c.host);
    c.flnk.cmd = FLNK_IDLE;
    c.stat = ST_NO_SOCKET;
    c.cmd_rdy = 0;
    c.fd = -1;
    c.send_timeout_ms = 5000;
    c.poll_pause_ms = 1;
    c.retry_pause_ms = 5000;
    c.xfer_state = 0;
    c.current = -1;
    timer_set(&c.life_timer, c.life_delay);
    timer_set(&c.idle_timer, c.idle_close_ms);
}

// Allocates only what is still missing, so a repeated call keeps existing buffers. After a failure
// the buffer already obtained stays with the connection.
bool alloc_buffers(ip_conn& c)
{
    if (!c.data) c.data = static_cast<uint8_t*>(std::calloc(conn_data_size, 1));
    if (!c.tel) c.tel = static_cast<uint8_t*>(std::calloc(conn_tel_size, 1));
    return c.data && c.tel;
}

}  // namespace

// Closes the socket and forgets a transfer that was under way, so its rest is not continued on the
// next socket. May be called again, as fd is then -1. It leaves stat and the job alone: the caller
// chooses the next state.
void conn_close(ip_conn& c)
{
    if (c.fd >= 0) sock_close(c.fd);
    c.fd = -1;
    c.xfer_state = 0;
    c.xfer_ahead = 0;
    c.iso_state.tpkt_head_in = 0;
}

void conn_take_attempt(ip_conn& c)
{
    // Stops at 0, the value that also stands for no attempts being counted.
    if (c.attempts > 0) --c.attempts;
}

void conn_job_ended_ok(ip_conn& c)
{
    c.attempts = 0;
    timer_set(&c.idle_timer, c.idle_close_ms);
    // A job that went through shows the connection works, so a pending request to renew it is
    // dropped.
    c.partner_asked = 0;
}

int ipag_link_init(int cpu)
{
    ipag_plc& p = ipag_table[cpu];
    init_conn(p, p.ipwrite);
    init_conn(p, p.ipfetch);
    const link_kind& kind = plc_kind(p);
    iso_connect_state& w = p.ipwrite.iso_connect;
    iso_connect_state& f = p.ipfetch.iso_connect;
    // The two-byte form fills the write connection only, the one ipag_service steps for kinds with
    // a single side. The other form gives each connection its own pair.
    if (kind.tsaps == tsap_form::two_bytes) {
        w.local_tsap[0] = static_cast<char>(p.tsaps.local_s7_tsap[0]);
        w.local_tsap[1] = static_cast<char>(p.tsaps.local_s7_tsap[1]);
        w.remote_tsap[0] = static_cast<char>(p.tsaps.remote_s7_tsap[0]);
        w.remote_tsap[1] = static_cast<char>(p.tsaps.remote_s7_tsap[1]);
    } else {
        copy_bounded(w.local_tsap, p.tsaps.local_tsap_write, sizeof w.local_tsap);
        copy_bounded(w.remote_tsap, p.tsaps.remote_tsap_write, sizeof w.remote_tsap);
        copy_bounded(f.local_tsap, p.tsaps.local_tsap_fetch, sizeof f.local_tsap);
        copy_bounded(f.remote_tsap, p.tsaps.remote_tsap_fetch, sizeof f.remote_tsap);
    }
    p.ipwrite.remote_port = p.remote_port;
    p.ipwrite.local_port = p.local_port;
    p.ipfetch.remote_port = ipag_fetch_remote_port(p);
    p.ipfetch.local_port = ipag_fetch_local_port(p);
    // A kind this build cannot run keeps its connections unused: its jobs end with -32.
    if (!kind.steps) {
        p.ipwrite.flnk.cmd = FLNK_UNUSED;
        p.ipfetch.flnk.cmd = FLNK_UNUSED;
    }
    if (!alloc_buffers(p.ipwrite)) return -1;
    // The fetch side of a one-sided kind is never stepped, so it gets no buffers.
    if (kind.sides > 1 && !alloc_buffers(p.ipfetch)) return -1;
    return 0;
}

int ipag_connect(int cpu, int which, bool simultaneous)
{
    if (cpu < 0 || cpu >= ipag_max_plcs || !ipag_table[cpu].defined) return RET_PLC_NOT_DEFINED;
    ipag_plc& p = ipag_table[cpu];
    ip_conn& c = which == 1 ? p.ipfetch : p.ipwrite;
    if (c.flnk.cmd == FLNK_UNUSED) return -1;
    c.stat = ST_RECONNECT;
    if (!open_socket(p, c)) return -1;
    connect_step(p, c);
    // Skips the rest of the retry pause, so the first pass looks at the connect right away.
    if (c.stat == ST_CONNECT_PAUSE) c.stat = ST_CONNECTING;  // the main loop goes on from here
    if (c.stat == ST_IDLE) return 0;
    if (c.stat < ST_TCP_CONNECTED || c.stat >= ST_CLOSE) return -1;
    // Kinds with their own set-up run it here for a bounded time.
    const link_kind_steps* k = plc_kind(p).steps;
    tick_timer t;
    // When connecting simultaneously, 100 ms with a sleep of 1 ms per round allow at most about
    // 100 steps; one slow PLC then hardly delays the next. An unfinished set-up keeps its state
    // for ipag_service.
    timer_set(&t, simultaneous ? 100 : c.recv_timeout_ms);
    while (k && c.stat != ST_IDLE && c.stat >= ST_TCP_CONNECTED && c.stat < ST_CLOSE && timer_read(&t) >= 1) {
        k->step(p, c, which == 1 ? conn_side::fetch : conn_side::write);
        sleep_ms(1);
    }
    return c.stat == ST_IDLE ? 0 : -1;
}

void ipag_service(int cpu)
{
    ipag_plc& p = ipag_table[cpu];
    if (!p.defined) return;
    if (plc_kind(p).sides == 1) {
        conn_step(p, p.ipwrite, conn_side::write);
        // Mirrors the state so that code testing both sides sees the one real connection.
        p.ipfetch.stat = static_cast<int32_t>(p.ipwrite.stat);
        return;
    }
    conn_step(p, p.ipwrite, conn_side::write);
    // The fetch side sees the state the write side reached in this pass; the write side sees the
    // fetch state of the pass before.
    p.ipfetch.iso_connect.partner_in_setup = is_setup_state(p.ipwrite.stat);
    conn_step(p, p.ipfetch, conn_side::fetch);
    p.ipwrite.iso_connect.partner_in_setup = is_setup_state(p.ipfetch.stat);
    // A request is handed over once and cleared at its sender; conn_step of the other side acts on
    // it when its idle timer runs out.
    if (p.ipfetch.ask_partner) {
        p.ipwrite.partner_asked = 1;
        p.ipfetch.ask_partner = 0;
    }
    if (p.ipwrite.ask_partner) {
        p.ipfetch.partner_asked = 1;
        p.ipwrite.ask_partner = 0;
    }
}

void ipag_link_times(int cpu)
{
    ipag_plc& p = ipag_table[cpu];
    if (!p.defined) return;
    // A link of one connection has its times follow that one alone.
    const bool up_now = plc_link_up(p);
    // prev_stat still holds the states of the last call, so comparing both finds the change itself
    // and each time is stored once per change. That is why prev_stat is updated last.
    const bool up_before = all_sides(p, [](const ip_conn& c) { return c.prev_stat >= ST_IDLE; });
    link_status_entry* e = shm_base ? &shm_base->hdr.link_status[cpu] : nullptr;
    if (up_now && !up_before) {
        p.time_up = std::time(nullptr);
        if (e) shm_store(e->time_up, now_seconds());
    } else if (!up_now && up_before) {
        p.time_down = std::time(nullptr);
        if (e) shm_store(e->time_down, now_seconds());
    }
    p.ipwrite.prev_stat = p.ipwrite.stat;
    p.ipfetch.prev_stat = p.ipfetch.stat;
}

void tcp_link_startup()
{
    for (auto& p : ipag_table) p.announced = false;
    const bool simultaneous = !ipag_sequential;
    if (simultaneous)
        log_printf('t', " [10] simultaneous connecting to the PLCs ..\n");
    else
        log_printf('t', " [10] connecting to the PLCs sequencially ..\n");
    for (int cpu = 0; cpu < ipag_max_plcs; ++cpu) {
        ipag_plc& p = ipag_table[cpu];
        if (!p.defined) continue;
        log_printf('t', " [10] initializing CPU %i to \"%s\"\n", cpu, p.plc_name);
        const link_kind& kind = plc_kind(p);
        if (!kind.fixed_port)
            log_printf('s', "      using remote ports %i and %i\n", p.remote_port, p.remote_port + 1);
        else
            log_printf('s', "      using remote port %i for RFC1006\n", kind.fixed_port);
        if (ipag_link_init(cpu) != 0) server_exit("[11a] error on malloc databuffer");
        const char* not_yet = simultaneous ? "      .. connecting in progress ..\n"
                                           : "      .. no connection ..trying to connect later ..\n";
        if (kind.sides == 1) {
            if (ipag_connect(cpu, 3, simultaneous) == 0) {
                log_printf('s', "      connected\n");
                // Keeps tcp_announce_links from logging this PLC a second time.
                p.announced = true;
            } else {
                log_printf('s', "%s", not_yet);
            }
            continue;
        }
        const bool fetch_up = ipag_connect(cpu, 1, simultaneous) == 0;
        const bool write_up = ipag_connect(cpu, 2, simultaneous) == 0;
        if (fetch_up && write_up) {
            log_printf('s', "      connected\n");
            p.announced = true;
        } else if (write_up || fetch_up) {
            // One side up shows that the host answers, which is why the port numbers are
            // suspected.
            log_printf('s', write_up ? "      !!! write-port connected\n" : "      !!! write-port not connected\n");
            log_printf('s', fetch_up ? "      !!! fetch-port connected\n" : "      !!! fetch-port not connected\n");
            log_printf('s', "      !!! probably wrong port numbers !!!\n");
        } else {
            log_printf('s', "%s", not_yet);
        }
    }
    if (ipag_definitions == 0) server_exit("[11b] no valid IPNAME definition in rc-file, nothing to do,shutdown");
}

void tcp_link_status_init()
{
    if (!shm_base) return;
    for (int cpu = 0; cpu < ipag_max_plcs; ++cpu) {
        link_status_entry& e = shm_base->hdr.link_status[cpu];
        shm_store(e.time_up, 0);
        shm_store(e.time_down, 0);
        shm_store(e.write_jobs, 0u);
        shm_store(e.fetch_jobs, 0u);
        shm_store(e.write_conn_state, 0);
        shm_store(e.fetch_conn_state, 0);
        shm_store(e.link_kind, ipag_link_kind(ipag_table[cpu]));
    }
}

void tcp_link_state(char* text, int size)
{
    int defined = 0, connected = 0;
    for (const ipag_plc& p : ipag_table) {
        if (!p.defined) continue;
        ++defined;
        if (plc_link_up(p)) ++connected;
    }
    // size is converted to size_t, so it must not be negative; a text that is too long is cut.
    std::snprintf(text, static_cast<size_t>(size), "%d of %d PLCs connected", connected, defined);
}

void tcp_announce_links()
{
    for (int cpu = 0; cpu < ipag_max_plcs; ++cpu) announce_connected(cpu);
}

void tcp_install_sigpipe()
{
    // Without a handler SIGPIPE would end the process when a peer has closed its connection.
    // SA_RESTART lets interrupted calls that can be restarted go on.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigpipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // stays installed
    sigaction(SIGPIPE, &sa, nullptr);
}

void tcp_links_close()
{
    // Ends and joins the doorbell's waiter thread before the sockets are closed.
    doorbell_stop();
    for (auto& p : ipag_table) {
        conn_close(p.ipwrite);
        conn_close(p.ipfetch);
    }
}
