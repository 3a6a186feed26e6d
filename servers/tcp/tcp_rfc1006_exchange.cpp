// The fetch/write exchange of RFC1006 links: the same request headers as
// TCP native, each message carried in data TPDUs of the TPDU size the
// confirm granted. Writes are split into DTs; fetch answers are gathered.
#include <cstring>
#include <span>

#include "fetch_write_telegram.h"
#include "result_codes.h"
#include "rfc1006_dt.h"
#include "rfc1006_result.h"
#include "rfc1006_tpkt.h"
#include "tcp_connection.h"
#include "tcp_fw_steps.h"
#include "tcp_iso_connect.h"
#include "tcp_transfer.h"

namespace {

inline constexpr int32_t discard_size = 4096;
inline constexpr int32_t prefix = static_cast<int32_t>(dt_prefix_len);
inline constexpr int32_t head_len = prefix + static_cast<int32_t>(fw_header_size);  // 23

size_t tpkt_limit(const ip_conn& c) { return rfc1006_tpkt_limit(static_cast<size_t>(c.iso_state.tpdu_size)); }

// A request header alone, one DT with EOT.
void put_request_dt(ip_conn& c, uint8_t opcode, int32_t db, int32_t start, int32_t length)
{
    fw_put_request(c, prefix, opcode, db, start, length);
    rfc1006_put_dt_prefix(std::span<uint8_t>(c.tel, conn_tel_size), fw_header_size, true);
}

void fetch_ended(ip_conn& c, int32_t result)
{
    c.flnk.result = result;
    c.flnk.cmd = FLNK_FETCH_DONE;
    c.stat = ST_IDLE;
    conn_job_ended_ok(c);
}

void fetch_discard(ip_conn& c, int32_t result)
{
    c.flnk.result = result;
    c.ask_partner = 1;
    c.stat = ST_DISCARD;
}

// Where the gathering of the answer stands after bytes were fed: the next
// receive state (first DT's data, a prefix, a later DT's data), the end
// of the fetch with its last DT, or a fault that discards the input.
void fetch_gathered(ip_conn& c, rfc1006_outcome o)
{
    const rfc1006_gather& g = c.iso_state.gather;
    if (o == rfc1006_outcome::incomplete) {
        c.stat = rfc1006_gather_at_prefix(g) ? ST_RECV_DT_PREFIX : g.tpdus == 1 ? ST_RECV_FIRST_DT : ST_RECV_DT_DATA;
        return;
    }
    if (o != rfc1006_outcome::ok) {
        fetch_discard(c, rfc1006_result_code(o));
        return;
    }
    const rfc1006_outcome all = rfc1006_gather_expect(g, static_cast<size_t>(c.flnk.length));
    fetch_ended(c, all == rfc1006_outcome::ok ? RET_FETCH_DONE : rfc1006_result_code(all));
}

// State 120: the first DT's prefix and the acknowledgement, checked in
// that order; the gathering of the answer starts with them.
void fetch_recv_ack(ip_conn& c)
{
    const int r = xfer_recv_ack(&c, prefix, c.send_timeout_ms);
    if (r == 0) return;
    if (r != 1 && r != RET_PLC_ERROR) {
        fetch_discard(c, r);
        return;
    }
    rfc1006_gather& g = c.iso_state.gather;
    rfc1006_gather_start(g, std::span<uint8_t>(c.data, static_cast<size_t>(c.flnk.length)), tpkt_limit(c),
                         fw_header_size);
    size_t used = 0;
    const rfc1006_outcome o = rfc1006_gather_feed(g, std::span<const uint8_t>(c.tel, head_len), &used);
    // A PLC that reports an error ends the fetch even when the data it
    // announces would not fit the job; a prefix that is wrong does not.
    if (r == RET_PLC_ERROR && (o == rfc1006_outcome::incomplete || o == rfc1006_outcome::ok ||
                               o == rfc1006_outcome::message_too_long)) {
        fetch_ended(c, RET_PLC_ERROR);
        return;
    }
    // The data DTs as a whole get the time TCP native gives its one receive
    // of the data: a PLC that keeps sending DTs without EOT (empty ones pass
    // the length guard) cannot hold the job for longer.
    timer_set(&c.gather_timer, c.send_timeout_ms);
    fetch_gathered(c, o);
}

// States 135 to 137: exactly the bytes the gathering wants next, never
// one of the next message.
void fetch_recv_dt(ip_conn& c)
{
    xfer_gather_bound(&c);
    rfc1006_gather& g = c.iso_state.gather;
    const size_t n = rfc1006_gather_wanted(g);
    const int r = xfer_recv(&c, static_cast<int32_t>(n), c.send_timeout_ms);
    if (r == 0) return;
    if (r < 0) {
        fetch_discard(c, r);
        return;
    }
    size_t used = 0;
    fetch_gathered(c, rfc1006_gather_feed(g, std::span<const uint8_t>(c.tel, n), &used));
}

bool reads_dts(int32_t state) { return state == ST_RECV_FIRST_DT || state == ST_RECV_DT_PREFIX || state == ST_RECV_DT_DATA; }

// The rest of an answer mostly comes with its first part: after each part
// that came the next is read in the same pass, until one has to wait.
void fetch_recv_rest(ip_conn& c)
{
    constexpr int most_parts_per_pass = 512;
    for (int part = 0; part < most_parts_per_pass && reads_dts(c.stat); ++part) {
        const int32_t before = c.stat;
        fetch_recv_dt(c);
        if (c.stat == before) return;
    }
}

void fetch_step(ip_conn& c)
{
    switch (c.stat) {
    case ST_IDLE:
        if (!fw_drain_idle_input(c)) return;
        if (c.flnk.cmd == FLNK_LIFE) {
            put_request_dt(c, fw_op_fetch, 0, 0, 0);
            c.stat = ST_LIFE_SEND;
        } else if (c.flnk.cmd == FLNK_FETCH) {
            put_request_dt(c, fw_op_fetch, c.flnk.db_nr, c.flnk.start, c.flnk.length);
            c.stat = ST_SENDING;
        }
        return;
    case ST_SENDING: {
        const int r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
        if (r == 1) c.stat = ST_RECV_ACK;
        if (r < 0) fw_fetch_failed_exchange(c);
        return;
    }
    case ST_RECV_ACK:
        fetch_recv_ack(c);
        fetch_recv_rest(c);
        return;
    case ST_RECV_FIRST_DT:
    case ST_RECV_DT_PREFIX:
    case ST_RECV_DT_DATA: fetch_recv_rest(c); return;
    case ST_DISCARD:
        if (xfer_recv(&c, discard_size, c.send_timeout_ms) != 0) fw_fetch_failed_exchange(c);
        return;
    case ST_LIFE_SEND: fw_life_send_step(c, FLNK_FETCH_DONE); return;
    default: return;
    }
}

// The next DT of the write message in tel; state 115 sends it.
void build_write_dt(ip_conn& c)
{
    rfc1006_link_state& s = c.iso_state;
    const std::span<const uint8_t> head(s.write_head, static_cast<size_t>(s.write_head_len));
    const std::span<const uint8_t> body(c.data, c.flnk.cmd == FLNK_CLOCK ? 0 : static_cast<size_t>(c.flnk.length));
    size_t done = static_cast<size_t>(s.seg_done);
    const size_t len =
        rfc1006_build_next_dt(std::span<uint8_t>(c.tel, conn_tel_size), static_cast<size_t>(s.tpdu_size), head, body, &done);
    if (len == 0) {
        fw_write_failed_exchange(c);
        return;
    }
    s.seg_done = static_cast<int32_t>(done);
    s.seg_len = c.tel_len = static_cast<int32_t>(len);
    s.seg_last = done == head.size() + body.size();
    c.stat = ST_SENDING_TPDUS;
}

// A write message: the request header (a clock job's record behind it) and
// the job's data, in DTs of the TPDU size the confirm granted.
void start_write_message(ip_conn& c)
{
    static_assert(fw_header_size + fw_clock_record_size <= rfc1006_write_head_max);
    rfc1006_link_state& s = c.iso_state;
    const bool is_clock = c.flnk.cmd == FLNK_CLOCK;
    const int32_t length = is_clock ? fw_clock_record_size : c.flnk.length;
    fw_put_request(c, prefix, fw_op_write, c.flnk.db_nr, c.flnk.start, length);
    std::memcpy(s.write_head, c.tel + prefix, fw_header_size);
    s.write_head_len = static_cast<int32_t>(fw_header_size);
    if (is_clock) {
        fw_clock_record(c, s.write_head + fw_header_size);
        s.write_head_len += fw_clock_record_size;
    }
    s.seg_done = 0;
    build_write_dt(c);
}

void write_recv_ack(ip_conn& c)
{
    int r = xfer_recv_ack(&c, prefix, c.send_timeout_ms);
    if (r == 0) return;
    if (r == 1 || r == RET_PLC_ERROR) {
        size_t len = 0;
        bool eot = false;
        const std::span<const uint8_t> pre(c.tel, dt_prefix_len);
        if (dt_check_prefix(pre, static_cast<size_t>(head_len), tpkt_limit(c), &len, &eot) != rfc1006_outcome::ok)
            r = RET_RFC_FORMAT;
    }
    if (r == 1 || r == RET_PLC_ERROR) {
        c.flnk.result = r == 1 ? RET_WRITE_DONE : RET_WRITE_FAILED;
        c.flnk.cmd = fw_write_done_cmd(c);
        c.stat = ST_IDLE;
        conn_job_ended_ok(c);
        return;
    }
    c.flnk.result = r;
    c.ask_partner = 1;
    fw_write_failed_exchange(c);
}

void write_step(ip_conn& c)
{
    switch (c.stat) {
    case ST_IDLE:
        if (!fw_drain_idle_input(c)) return;
        if (c.flnk.cmd == FLNK_LIFE) {
            put_request_dt(c, fw_op_write, 0, 0, 0);
            c.stat = ST_LIFE_SEND;
        } else if (c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_CLOCK) {
            start_write_message(c);
        }
        return;
    case ST_SENDING_TPDUS: {
        const int r = xfer_send(&c, c.iso_state.seg_len, c.send_timeout_ms);
        if (r < 0) fw_write_failed_exchange(c);
        if (r != 1) return;
        if (c.iso_state.seg_last)
            c.stat = ST_RECV_ACK;
        else
            build_write_dt(c);
        return;
    }
    case ST_RECV_ACK: write_recv_ack(c); return;
    case ST_LIFE_SEND: fw_life_send_step(c, FLNK_WRITE_DONE); return;
    default: return;
    }
}

void rfc1006_step(ipag_plc&, ip_conn& c, conn_side side)
{
    if (c.stat < ST_IDLE) {
        iso_connect_step(c, ST_IDLE);
        return;
    }
    if (side == conn_side::fetch)
        fetch_step(c);
    else
        write_step(c);
}

}  // namespace

const link_kind_steps tcp_rfc1006_steps = {
    .name = "RFC 1006",
    .connected_state = ST_TCP_CONNECTED,
    .step = rfc1006_step,
};
