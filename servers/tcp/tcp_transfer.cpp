#include "tcp_transfer.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "fetch_write_telegram.h"
#include "rfc1006_tpkt.h"
#include "result_codes.h"
#include "tcp_socket.h"

namespace {

enum : int32_t { XS_START = 0, XS_MOVING = 1, XS_PAUSING = 2 };

// The short pause between tries is measured in ms of the monotonic clock,
// so a try is never counted before its pause has really passed.
int64_t mono_ms() { return mono_us() / 1000; }

// keep_timer: the step goes on under the deadline of the one before it.
// The first `in` bytes are already there (taken along by the receive before).
void begin(ip_conn* c, int32_t n, int32_t timeout_ms, bool keep_timer, int32_t in = 0)
{
    c->xfer_left = n - in;
    c->xfer_done = in;
    c->xfer_tries = 0;
    c->xfer_ahead = 0;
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

xfer_outcome finish(ip_conn* c, xfer_outcome o)
{
    c->xfer_state = XS_START;
    return o;
}

xfer_outcome send_step(ip_conn* c, int32_t n, int32_t timeout_ms)
{
    if (c->xfer_state == xfer_abort) return finish(c, xfer_outcome::timed_out);
    if (c->xfer_state == XS_START) {
        if (n < 0 || n > conn_tel_size) return finish(c, xfer_outcome::refused);
        begin(c, n, timeout_ms, false);
    }
    if (!pause_over(c, c->seen_room != 0)) return xfer_outcome::pending;
    if (c->xfer_left <= 0) return finish(c, xfer_outcome::done);
    if (c->fd < 0) return finish(c, xfer_outcome::no_socket);
    if (timed_out(c, timeout_ms)) return finish(c, xfer_outcome::timed_out);
    const sock_io io = sock_send(c->fd, c->tel + c->xfer_done, static_cast<size_t>(c->xfer_left));
    switch (io.outcome) {
    case sock_outcome::done: break;
    case sock_outcome::interrupted: ++c->xfer_tries; return xfer_outcome::pending;
    case sock_outcome::would_block:
        ++c->xfer_tries;
        start_pause(c);
        return xfer_outcome::pending;
    default: return finish(c, xfer_outcome::socket_failed);
    }
    c->xfer_done += static_cast<int32_t>(io.n);
    c->xfer_left -= static_cast<int32_t>(io.n);
    ++c->xfer_tries;
    return c->xfer_left <= 0 ? finish(c, xfer_outcome::done) : xfer_outcome::pending;
}

// How a receive step reads: `ahead` bytes past the n it waits for may come
// along in the same recv (what the peer sends next, read in one call
// instead of two); `preloaded` takes the ones the step before took along.
struct recv_reach {
    int32_t ahead = 0;
    bool preloaded = false;
};

xfer_outcome recv_step(ip_conn* c, int32_t offset, int32_t n, int32_t timeout_ms, bool keep_timer,
                       recv_reach reach = {})
{
    if (c->xfer_state == xfer_abort) return finish(c, xfer_outcome::timed_out);
    if (c->xfer_state == XS_START) {
        if (n < 0 || offset < 0 || n > conn_tel_size - offset) return finish(c, xfer_outcome::refused);
        const int32_t in = reach.preloaded ? std::clamp(c->xfer_ahead, 0, n) : 0;
        begin(c, n, timeout_ms, keep_timer, in);
    }
    if (!pause_over(c, c->seen_input && !c->xfer_eof)) return xfer_outcome::pending;
    if (c->xfer_left <= 0) return finish(c, xfer_outcome::done);
    if (c->fd < 0) return finish(c, xfer_outcome::no_socket);
    if (timed_out(c, timeout_ms)) return finish(c, xfer_outcome::timed_out);
    const int32_t ahead = std::clamp(reach.ahead, 0, conn_tel_size - offset - n);
    // No look before the recv: on the non-blocking socket an empty one
    // answers would_block, which starts the same pause.
    const sock_io io =
        sock_recv(c->fd, c->tel + offset + c->xfer_done, static_cast<size_t>(c->xfer_left + ahead));
    switch (io.outcome) {
    case sock_outcome::done:
        c->xfer_done += static_cast<int32_t>(io.n);
        c->xfer_left -= static_cast<int32_t>(io.n);
        c->xfer_tries = 0;
        if (c->xfer_left > 0) return xfer_outcome::pending;
        c->xfer_ahead = -c->xfer_left;
        return finish(c, xfer_outcome::done);
    case sock_outcome::peer_closed:
        // The pause after the end of the stream runs to its time-out.
        start_pause(c, true);
        return xfer_outcome::pending;
    case sock_outcome::would_block:
    case sock_outcome::interrupted:
        start_pause(c);
        return xfer_outcome::pending;
    case sock_outcome::failed: break;
    }
    return finish(c, xfer_outcome::socket_failed);
}

xfer_outcome recv_ack_step(ip_conn* c, int32_t offset, int32_t timeout_ms, int32_t ahead = 0)
{
    const xfer_outcome o =
        recv_step(c, 0, offset + static_cast<int32_t>(fw_header_size), timeout_ms, false, recv_reach{ahead, false});
    if (o != xfer_outcome::done) return o;
    uint8_t error_number = 0;
    switch (fw_check_ack(c->tel + offset, fw_header_size, &error_number)) {
    case fw_ack_verdict::ok: return xfer_outcome::done;
    case fw_ack_verdict::plc_error: return xfer_outcome::plc_error;
    default: return xfer_outcome::ack_malformed;
    }
}

xfer_outcome recv_tpkt_step(ip_conn* c, int32_t max_len, int32_t timeout_ms)
{
    rfc1006_link_state& s = c->iso_state;
    if (!s.tpkt_head_in) {
        const xfer_outcome o = recv_step(c, 0, static_cast<int32_t>(tpkt_header_len), timeout_ms, false);
        if (o != xfer_outcome::done) return o;
        size_t len = 0;
        const size_t limit = static_cast<size_t>(max_len < conn_tel_size ? max_len : conn_tel_size);
        const rfc1006_outcome t =
            tpkt_check_head(std::span<const uint8_t>(c->tel, tpkt_header_len), dt_prefix_len, limit, &len);
        if (t == rfc1006_outcome::not_tpkt) return xfer_outcome::not_tpkt;
        if (t != rfc1006_outcome::ok) return xfer_outcome::tpkt_bad_length;
        s.tpkt_len = static_cast<int32_t>(len);
        s.tpkt_head_in = 1;
    }
    // The rest runs on the header's deadline: a packet that trickles in gets
    // the time-out once, not once per part.
    const int32_t off = static_cast<int32_t>(tpkt_header_len);
    const xfer_outcome o = recv_step(c, off, s.tpkt_len - off, timeout_ms, true);
    if (o != xfer_outcome::pending) s.tpkt_head_in = 0;
    return o;
}

}  // namespace

namespace {

// The receive steps' own socket failures: -1 the wait for input, -2 no
// socket, -4 the recv itself.
inline constexpr int8_t poll_failure = -1, socket_missing = -2, recv_failure = -4;

// Result codes by outcome (rows, in the order of xfer_outcome) and
// operation (columns: send, recv, recv_ack, recv_tpkt). A send fails with
// its time-out code whatever the cause; a TPKT's socket failures are -32.
constexpr int8_t result_codes_of[][4] = {
    {1, 1, 1, 1},                                                                             // done
    {0, 0, 0, 0},                                                                             // pending
    {RET_SEND_TIMEOUT, RET_DATA_TIMEOUT, RET_ACK_TIMEOUT, RET_ACK_TIMEOUT},                   // timed_out
    {RET_SEND_TIMEOUT, RET_DATA_TIMEOUT, RET_ACK_TIMEOUT, RET_ACK_TIMEOUT},                   // refused
    {RET_SEND_TIMEOUT, socket_missing, socket_missing, RET_NO_CONNECTION},                    // no_socket
    {RET_SEND_TIMEOUT, poll_failure, poll_failure, RET_NO_CONNECTION},                        // poll_failed
    {RET_SEND_TIMEOUT, recv_failure, recv_failure, RET_NO_CONNECTION},                        // socket_failed
    {RET_ACK_HEADER_WRONG, RET_ACK_HEADER_WRONG, RET_ACK_HEADER_WRONG, RET_ACK_HEADER_WRONG}, // ack_malformed
    {RET_PLC_ERROR, RET_PLC_ERROR, RET_PLC_ERROR, RET_PLC_ERROR},                             // plc_error
    {RET_ACK_HEADER_WRONG, RET_ACK_HEADER_WRONG, RET_ACK_HEADER_WRONG, RET_ACK_HEADER_WRONG}, // not_tpkt
    {RET_RFC_FORMAT, RET_RFC_FORMAT, RET_RFC_FORMAT, RET_RFC_FORMAT},                         // tpkt_bad_length
};
static_assert(std::size(result_codes_of) == static_cast<size_t>(xfer_outcome::tpkt_bad_length) + 1);

}  // namespace

int xfer_result_code(xfer_op op, xfer_outcome o)
{
    return result_codes_of[static_cast<size_t>(o)][static_cast<size_t>(op)];
}

int xfer_send(ip_conn* c, int32_t n, int32_t timeout_ms)
{
    return xfer_result_code(xfer_op::send, send_step(c, n, timeout_ms));
}

int xfer_recv(ip_conn* c, int32_t n, int32_t timeout_ms)
{
    return xfer_result_code(xfer_op::recv, recv_step(c, 0, n, timeout_ms, false));
}

int xfer_recv_at(ip_conn* c, int32_t offset, int32_t n, int32_t timeout_ms)
{
    return xfer_result_code(xfer_op::recv, recv_step(c, offset, n, timeout_ms, false));
}

int xfer_recv_ack(ip_conn* c, int32_t offset, int32_t timeout_ms)
{
    return xfer_result_code(xfer_op::recv_ack, recv_ack_step(c, offset, timeout_ms));
}

int xfer_recv_ack_ahead(ip_conn* c, int32_t ahead, int32_t timeout_ms)
{
    return xfer_result_code(xfer_op::recv_ack, recv_ack_step(c, 0, timeout_ms, ahead));
}

int xfer_recv_behind_ack(ip_conn* c, int32_t n, int32_t timeout_ms)
{
    const int32_t at = static_cast<int32_t>(fw_header_size);
    return xfer_result_code(xfer_op::recv, recv_step(c, at, n, timeout_ms, false, recv_reach{0, true}));
}

int xfer_recv_tpkt(ip_conn* c, int32_t max_len, int32_t timeout_ms)
{
    const xfer_outcome o = recv_tpkt_step(c, max_len, timeout_ms);
    return o == xfer_outcome::done ? c->iso_state.tpkt_len : xfer_result_code(xfer_op::recv_tpkt, o);
}

void xfer_gather_bound(ip_conn* c)
{
    if (timer_read(&c->gather_timer) < 1) c->xfer_state = xfer_abort;
}

bool xfer_wants_room(const ip_conn& c) { return c.xfer_state == XS_PAUSING; }

bool xfer_after_eof(const ip_conn& c) { return c.xfer_state == XS_PAUSING && c.xfer_eof; }
