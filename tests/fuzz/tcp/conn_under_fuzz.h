// One connection of the link table fed by fuzzed bytes: the PLC's end of a
// socket pair carries the stream, and the server's own steps of the link
// kind run on the other end as the main loop runs them, pass by pass,
// until the stream is used up or the connection stops moving.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "log.h"
#include "tcp_link_kind.h"
#include "tcp_link_table.h"

struct conn_under_fuzz {
    ipag_plc* plc = nullptr;
    ip_conn* c = nullptr;
    conn_side side = conn_side::fetch;
    int peer = -1;
};

// A fresh connection of PLC 0 on a socket pair, with its buffers.
inline conn_under_fuzz fuzz_conn_open(conn_side side, link_kind_code kind)
{
    static bool once = false;
    if (!once) {
        std::signal(SIGPIPE, SIG_IGN);
        log_to_stdout = 0;
        Debuglevel = 0;
        once = true;
    }
    conn_under_fuzz f;
    f.plc = &ipag_table[0];
    ipag_reset(f.plc, 0);
    f.plc->defined = 1;
    f.plc->link_type = kind;
    f.side = side;
    f.c = side == conn_side::fetch ? &f.plc->ipfetch : &f.plc->ipwrite;
    int sv[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        std::abort();
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    f.c->kind = &link_kind_for(kind);
    f.c->fd = sv[0];
    f.peer = sv[1];
    f.c->data = static_cast<uint8_t*>(std::calloc(conn_data_size, 1));
    f.c->tel = static_cast<uint8_t*>(std::calloc(conn_tel_size, 1));
    f.c->flnk.cmd = FLNK_IDLE;
    return f;
}

// The PLC's next piece of the stream: one TPKT when the bytes begin with
// a TPKT header, else all that is left. As a PLC answers what it was
// asked, a piece goes out only when the connection waits for input.
inline size_t fuzz_conn_push(conn_under_fuzz& f, std::span<const uint8_t> rest)
{
    size_t n = rest.size();
    if (n >= 4 && rest[0] == 0x03 && rest[1] == 0x00) {
        const size_t len = static_cast<size_t>(rest[2] << 8 | rest[3]);
        if (len >= 4 && len < n)
            n = len;
    }
    size_t sent = 0;
    for (int guard = 0; guard < 64 && sent < n; ++guard) {
        const ssize_t k = send(f.peer, rest.data() + sent, n - sent, 0);
        if (k <= 0)
            break;
        sent += static_cast<size_t>(k);
    }
    return sent > 0 ? sent : n;  // a full socket drops the piece
}

// The steps run pass by pass while there is input or the state moves;
// what they send stays unread.
inline void fuzz_conn_run(conn_under_fuzz& f, const link_kind_steps& kind, std::span<const uint8_t> stream)
{
    ip_conn& c = *f.c;
    size_t pos = 0;
    bool moved = true;
    for (int pass = 0; pass < 200000; ++pass) {
        int waiting = 0;
        ioctl(c.fd, FIONREAD, &waiting);
        if (!moved) {
            // Input that this state does not read, or a finished job on an
            // idle connection: the passes would only wait for a time-out.
            if (waiting > 0 || pos == stream.size() || c.stat == ST_IDLE)
                break;
            pos += fuzz_conn_push(f, stream.subspan(pos));
            ioctl(c.fd, FIONREAD, &waiting);
        }
        c.seen_input = waiting > 0;
        c.seen_room = 1;
        const int32_t stat = c.stat, xfer_state = c.xfer_state, xfer_done = c.xfer_done, cmd = c.flnk.cmd;
        kind.step(*f.plc, c, f.side);
        if (c.tel_len < 0 || c.tel_len > conn_tel_size)
            std::abort();
        int left = 0;
        ioctl(c.fd, FIONREAD, &left);
        moved = c.stat != stat || c.xfer_state != xfer_state || c.xfer_done != xfer_done || c.flnk.cmd != cmd ||
                left != waiting;
    }
}

inline void fuzz_conn_close(conn_under_fuzz& f)
{
    close(f.c->fd);
    close(f.peer);
    f.c->fd = -1;
    ipag_reset(f.plc, 0);  // frees the buffers
}
