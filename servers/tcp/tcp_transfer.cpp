#include "tcp_transfer.h"

#include <cerrno>
#include <ctime>

#include "fetch_write_telegram.h"
#include "rfc1006_tpkt.h"
#include "result_codes.h"
#include "tcp_socket.h"

namespace {

enum : int32_t { XS_START = 0, XS_MOVING = 1, XS_PAUSING = 2 };

// The short pause between tries is measured in ms of the monotonic clock,
// so a try is never counted before its pause has really passed.
int64_t mono_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// keep_timer: the step goes on under the deadline of the one before it.
void begin(ip_conn* c, int32_t n, int32_t timeout_ms, bool keep_timer)
{
    c->xfer_left = n;
    c->xfer_done = 0;
    c->xfer_tries = 0;
    if (!keep_timer) timer_set(&c->xfer_timer, timeout_ms);
    c->xfer_state = XS_MOVING;
}

void start_pause(ip_conn* c, bool eof = false)
{
    c->xfer_pause_since_ms = mono_ms();
    c->xfer_state = XS_PAUSING;
    c->xfer_eof = eof ? 1 : 0;
}

// True when the pause is over (one try counted) and the step may go on.
// The socket's report of data or room ends it at once; that is no try.
bool pause_over(ip_conn* c, bool woken)
{
    if (c->xfer_state != XS_PAUSING) return true;
    if (woken) {
        c->xfer_state = XS_MOVING;
        return true;
    }
    if (mono_ms() - c->xfer_pause_since_ms < c->poll_pause_ms) return false;
    ++c->xfer_tries;
    c->xfer_state = XS_MOVING;
    return true;
}

bool timed_out(ip_conn* c, int32_t timeout_ms)
{
    return c->xfer_tries > timeout_ms || timer_read(&c->xfer_timer) < 1;
}

int finish(ip_conn* c, int r)
{
    c->xfer_state = XS_START;
    return r;
}

}  // namespace

int xfer_send(ip_conn* c, int32_t n, int32_t timeout_ms)
{
    if (c->xfer_state == xfer_abort) return finish(c, RET_SEND_TIMEOUT);
    if (c->xfer_state == XS_START) {
        if (n < 0 || n > conn_tel_size) return finish(c, RET_SEND_TIMEOUT);
        begin(c, n, timeout_ms, false);
    }
    if (!pause_over(c, c->seen_room != 0)) return 0;
    if (c->xfer_left <= 0) return finish(c, 1);
    if (c->fd < 0 || timed_out(c, timeout_ms)) return finish(c, RET_SEND_TIMEOUT);
    ptrdiff_t sent = sock_send(c->fd, c->tel + c->xfer_done, static_cast<size_t>(c->xfer_left));
    if (sent < 0) {
        if (errno == EINTR) {
            ++c->xfer_tries;
            return 0;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            ++c->xfer_tries;
            start_pause(c);
            return 0;
        }
        return finish(c, RET_SEND_TIMEOUT);
    }
    c->xfer_done += static_cast<int32_t>(sent);
    c->xfer_left -= static_cast<int32_t>(sent);
    ++c->xfer_tries;
    return c->xfer_left <= 0 ? finish(c, 1) : 0;
}

namespace {

int recv_at(ip_conn* c, int32_t offset, int32_t n, int32_t timeout_ms, bool keep_timer)
{
    if (c->xfer_state == xfer_abort) return finish(c, RET_DATA_TIMEOUT);
    if (c->xfer_state == XS_START) {
        if (n < 0 || offset < 0 || n > conn_tel_size - offset) return finish(c, RET_DATA_TIMEOUT);
        begin(c, n, timeout_ms, keep_timer);
    }
    if (!pause_over(c, c->seen_input && !c->xfer_eof)) return 0;
    if (c->xfer_left <= 0) return finish(c, 1);
    if (c->fd < 0) return finish(c, -2);
    if (timed_out(c, timeout_ms)) return finish(c, RET_DATA_TIMEOUT);
    int ready = sock_readable(c->fd, 0);
    if (ready < 0) return finish(c, -1);
    if (ready > 0) {
        ptrdiff_t got = sock_recv(c->fd, c->tel + offset + c->xfer_done, static_cast<size_t>(c->xfer_left));
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                start_pause(c);
                return 0;
            }
            return finish(c, -4);
        }
        if (got > 0) {
            c->xfer_done += static_cast<int32_t>(got);
            c->xfer_left -= static_cast<int32_t>(got);
            c->xfer_tries = 0;
            return c->xfer_left <= 0 ? finish(c, 1) : 0;
        }
        start_pause(c, true);
        return 0;
    }
    start_pause(c);
    return 0;
}

}  // namespace

int xfer_recv(ip_conn* c, int32_t n, int32_t timeout_ms) { return recv_at(c, 0, n, timeout_ms, false); }

int xfer_recv_at(ip_conn* c, int32_t offset, int32_t n, int32_t timeout_ms)
{
    return recv_at(c, offset, n, timeout_ms, false);
}

int xfer_recv_ack(ip_conn* c, int32_t offset, int32_t timeout_ms)
{
    const int32_t n = offset + static_cast<int32_t>(fw_header_size);
    int r = xfer_recv(c, n, timeout_ms);
    if (r == 0) return 0;
    if (r == RET_DATA_TIMEOUT) return RET_ACK_TIMEOUT;
    if (r < 0) return r;
    uint8_t error_number = 0;
    switch (fw_check_ack(c->tel + offset, fw_header_size, &error_number)) {
    case fw_ack_verdict::ok: return 1;
    case fw_ack_verdict::plc_error: return RET_PLC_ERROR;
    default: return RET_ACK_HEADER_WRONG;
    }
}

int xfer_recv_tpkt(ip_conn* c, int32_t max_len, int32_t timeout_ms)
{
    if (!c->iso_state.tpkt_head_in) {
        int r = xfer_recv_at(c, 0, static_cast<int32_t>(tpkt_header_len), timeout_ms);
        if (r == 0) return 0;
        if (r < 0) return r == RET_DATA_TIMEOUT ? RET_ACK_TIMEOUT : RET_NO_CONNECTION;
        size_t len = 0;
        const size_t limit = static_cast<size_t>(max_len < conn_tel_size ? max_len : conn_tel_size);
        const rfc1006_outcome o =
            tpkt_check_head(std::span<const uint8_t>(c->tel, tpkt_header_len), dt_prefix_len, limit, &len);
        if (o == rfc1006_outcome::not_tpkt) return RET_ACK_HEADER_WRONG;
        if (o != rfc1006_outcome::ok) return RET_RFC_FORMAT;
        c->iso_state.tpkt_len = static_cast<int32_t>(len);
        c->iso_state.tpkt_head_in = 1;
    }
    // The rest runs on the header's deadline: a packet that trickles in gets
    // the time-out once, not once per part.
    const int32_t off = static_cast<int32_t>(tpkt_header_len);
    int r = recv_at(c, off, c->iso_state.tpkt_len - off, timeout_ms, true);
    if (r == 0) return 0;
    c->iso_state.tpkt_head_in = 0;
    if (r < 0) return r == RET_DATA_TIMEOUT ? RET_ACK_TIMEOUT : RET_NO_CONNECTION;
    return c->iso_state.tpkt_len;
}

void xfer_gather_bound(ip_conn* c)
{
    if (timer_read(&c->gather_timer) < 1) c->xfer_state = xfer_abort;
}

bool xfer_wants_room(const ip_conn& c) { return c.xfer_state == XS_PAUSING; }

bool xfer_after_eof(const ip_conn& c) { return c.xfer_state == XS_PAUSING && c.xfer_eof; }
