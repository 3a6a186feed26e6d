// S7 communication of S7-COM links on their one connection: the setup
// communication that settles the PDU size, then each job as read var or
// write var requests of one item, as many as the PDU size makes it take.
#include <cstring>
#include <span>

#include "log.h"
#include "result_codes.h"
#include "rfc1006_tpkt.h"
#include "s7_pdu.h"
#include "s7_result.h"
#include "s7_split.h"
#include "tcp_connection.h"
#include "tcp_iso_connect.h"
#include "tcp_socket.h"
#include "tcp_transfer.h"

namespace {

inline constexpr int32_t discard_size = 4096;

std::span<uint8_t> tel_span(ip_conn& c) { return {c.tel, conn_tel_size}; }

int32_t tpkt_limit(const ip_conn& c)
{
    const size_t limit = rfc1006_tpkt_limit(static_cast<size_t>(c.iso_state.tpdu_size));
    return limit < conn_tel_size ? static_cast<int32_t>(limit) : conn_tel_size;
}

// The S7 connection is idle between jobs: bytes that come then answer
// nothing we asked, and a closed peer is reconnected before a job is lost on it.
bool drain_idle_input(ip_conn& c)
{
    if (!c.seen_input || c.fd < 0) return true;
    const sock_outcome got = sock_recv(c.fd, c.tel, conn_tel_size).outcome;
    if (got == sock_outcome::peer_closed || got == sock_outcome::failed) {
        c.stat = ST_CLOSE;
        return false;
    }
    return true;
}

void send_setup(ip_conn& c)
{
    s7_link_state& s = c.s7_state;
    s.pdu_size = s7_setup_pdu_size(static_cast<uint32_t>(c.iso_state.tpdu_size), static_cast<uint16_t>(s.pdu_size));
    c.tel_len = static_cast<int32_t>(
        s7_build_setup(tel_span(c), static_cast<uint16_t>(s.pdu_ref), static_cast<uint16_t>(s.pdu_size)));
    c.stat = ST_S7_SETUP_SEND;
}

void receive_setup(ip_conn& c)
{
    const int r = xfer_recv_tpkt(&c, tpkt_limit(c), c.recv_timeout_ms);
    if (r == 0) return;
    if (r < 0) {
        c.stat = ST_CLOSE_PAUSE;
        return;
    }
    uint16_t granted = 0;
    const s7_outcome o = s7_check_setup_answer(std::span<const uint8_t>(c.tel, static_cast<size_t>(r)),
                                               static_cast<uint16_t>(c.s7_state.pdu_ref),
                                               static_cast<uint16_t>(c.s7_state.pdu_size), &granted);
    if (o != s7_outcome::ok) {
        const int code = s7_result_code(o);
        if (code != 0) c.flnk.result = code;
        c.stat = ST_CLOSE_PAUSE;
        return;
    }
    c.s7_state.pdu_size = granted;
    c.s7_state.max_read = static_cast<int32_t>(s7_max_read(granted));
    c.s7_state.max_write = static_cast<int32_t>(s7_max_write(granted));
    c.stat = ST_IDLE;
}

void job_done(ip_conn& c, int32_t result)
{
    iso_end_job(c, result);
    c.stat = ST_IDLE;
    conn_job_ended_ok(c);
}

// Builds the request of the next chunk and goes on to send it.
void build_request(ip_conn& c)
{
    s7_link_state& s = c.s7_state;
    s7_job& j = s.job;
    const uint32_t n = s7_job_chunk(j, static_cast<uint16_t>(s.pdu_size));
    const uint16_t ref = static_cast<uint16_t>(s.pdu_ref);
    const uint16_t db = static_cast<uint16_t>(c.flnk.db_nr);
    size_t len = 0;
    if (j.kind == s7_kind::read) {
        len = s7_build_read(tel_span(c), ref, db, j.addr, static_cast<uint16_t>(n));
        s.asked = static_cast<int32_t>(n);
    } else if (j.kind == s7_kind::write) {
        len = s7_build_write(tel_span(c), ref, db, j.addr, std::span<const uint8_t>(c.data + j.offset, n));
        s7_job_advance(j, n);
    } else {
        int32_t mode = 0;
        std::memcpy(&mode, c.data, sizeof mode);
        uint8_t bcd[8] = {};
        plc_clock_bcd(bcd, mode);
        len = s7_build_clock(tel_span(c), ref, db, j.addr, std::span<const uint8_t, 8>(bcd, 8));
        s7_job_advance(j, j.left);
    }
    if (len == 0 || n == 0) {
        job_done(c, RET_RFC_FORMAT);
        return;
    }
    c.tel_len = static_cast<int32_t>(len);
    c.stat = ST_SENDING_TPDUS;
}

void start_job(ip_conn& c)
{
    const s7_kind kind = c.flnk.cmd == FLNK_FETCH ? s7_kind::read
                         : c.flnk.cmd == FLNK_WRITE ? s7_kind::write
                                                    : s7_kind::clock;
    const uint32_t length = kind == s7_kind::clock ? static_cast<uint32_t>(s7_clock_len)
                                                   : static_cast<uint32_t>(c.flnk.length);
    c.s7_state.job = s7_job_start(kind, static_cast<uint32_t>(c.flnk.start), length);
    // Nothing to move: done without a request, as a fetch/write link ends it.
    if (length == 0) {
        job_done(c, kind == s7_kind::read ? RET_FETCH_DONE : RET_WRITE_DONE);
        return;
    }
    // The job gets the answer time of the requests it needs at full size;
    // a PLC that answers reads short is asked again, but only within that.
    const uint32_t chunk = s7_job_chunk(c.s7_state.job, static_cast<uint16_t>(c.s7_state.pdu_size));
    const int64_t requests = chunk > 0 ? (length + chunk - 1) / chunk : 1;
    timer_set(&c.gather_timer, requests * c.resp_timeout_ms);
    build_request(c);
}

void send_request(ip_conn& c)
{
    const int r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
    if (r == 1) c.stat = ST_RECV_ACK;
    if (r >= 0) return;
    c.stat = ST_CLOSE;
    conn_take_attempt(c);
    if (c.attempts <= 0) iso_end_job(c, RET_FETCH_FAILED);
}

void receive_answer(ip_conn& c)
{
    xfer_gather_bound(&c);
    const int r = xfer_recv_tpkt(&c, tpkt_limit(c), c.resp_timeout_ms);
    if (r == 0) return;
    if (r < 0) {
        iso_end_job(c, r);
        c.stat = r == RET_RFC_FORMAT ? ST_DISCARD : ST_CLOSE_PAUSE;
        return;
    }
    const std::span<const uint8_t> packet(c.tel, static_cast<size_t>(r));
    const uint16_t ref = static_cast<uint16_t>(c.s7_state.pdu_ref);
    s7_job& j = c.s7_state.job;
    s7_outcome o = s7_outcome::ok;
    if (j.kind == s7_kind::read) {
        std::span<const uint8_t> got;
        o = s7_check_read_answer(packet, ref, static_cast<uint16_t>(c.s7_state.asked), &got);
        if (o == s7_outcome::ok) {
            // The codec never hands more than was asked, which never exceeds what is left.
            std::memcpy(c.data + j.offset, got.data(), got.size());
            s7_job_advance(j, static_cast<uint32_t>(got.size()));
        }
    } else {
        o = s7_check_write_answer(packet, ref);
    }
    if (o != s7_outcome::ok) {
        iso_end_job(c, s7_result_code(o));
        if (s7_answer_keeps_connection(o)) {
            c.stat = ST_IDLE;
            conn_job_ended_ok(c);
        } else {
            c.stat = ST_DISCARD;
        }
        return;
    }
    if (!s7_job_done(j)) {
        c.stat = ST_S7_NEXT;
        return;
    }
    job_done(c, j.kind == s7_kind::read ? RET_FETCH_DONE : RET_WRITE_DONE);
}

void s7_step(ipag_plc&, ip_conn& c, conn_side)
{
    switch (c.stat) {
    case ST_TCP_CONNECTED:
    case ST_CR_BUILD:
    case ST_CR_SEND:
    case ST_CC_RECV: iso_connect_step(c, ST_S7_SETUP_BUILD); return;
    case ST_S7_SETUP_BUILD: send_setup(c); return;
    case ST_S7_SETUP_SEND: {
        const int r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
        if (r == 1) c.stat = ST_S7_SETUP_RECV;
        if (r < 0) {
            c.flnk.result = RET_S7_CONNECT;
            c.stat = ST_CLOSE;
        }
        return;
    }
    case ST_S7_SETUP_RECV: receive_setup(c); return;
    case ST_IDLE:
        if (!drain_idle_input(c)) return;
        if (c.flnk.cmd != FLNK_FETCH && c.flnk.cmd != FLNK_WRITE && c.flnk.cmd != FLNK_CLOCK) return;
        start_job(c);
        if (c.stat == ST_SENDING_TPDUS) send_request(c);
        return;
    case ST_S7_NEXT:
        build_request(c);
        if (c.stat == ST_SENDING_TPDUS) send_request(c);
        return;
    case ST_SENDING_TPDUS: send_request(c); return;
    case ST_RECV_ACK:
        receive_answer(c);
        // The next request of a split job goes out in this same pass.
        if (c.stat == ST_S7_NEXT) {
            build_request(c);
            if (c.stat == ST_SENDING_TPDUS) send_request(c);
        }
        return;
    case ST_DISCARD:
        if (xfer_recv(&c, discard_size, c.send_timeout_ms) != 0) c.stat = ST_CLOSE;
        return;
    default: return;
    }
}

}  // namespace

const link_kind_steps tcp_s7_steps = {
    .name = "S7 communication",
    .connected_state = ST_TCP_CONNECTED,
    .step = s7_step,
};
