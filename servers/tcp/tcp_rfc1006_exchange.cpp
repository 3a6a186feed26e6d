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

// A one-DT message with EOT: the request header (and n bytes put behind it).
void put_request_dt(ip_conn& c, uint8_t opcode, int32_t db, int32_t start, int32_t length, int32_t n)
{
    fw_put_request(c, prefix, opcode, db, start, length);
    rfc1006_put_dt_prefix(std::span<uint8_t>(c.tel, conn_tel_size), fw_header_size + static_cast<size_t>(n), true);
}

// The DT prefix of a packet in tel: TPKT length within [min_len, our limit]
// and 02 F0 with EOT or nothing else in byte 6.
rfc1006_outcome check_prefix(const ip_conn& c, size_t min_len, size_t* len, bool* eot)
{
    const std::span<const uint8_t> head(c.tel, dt_prefix_len);
    rfc1006_outcome o = tpkt_check_head(head, min_len, tpkt_limit(c), len);
    if (o != rfc1006_outcome::ok) return o;
    return dt_check_header(head, eot);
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

// The data of the DT just received are in; the last one ends the fetch.
void fetch_dt_done(ip_conn& c)
{
    if (!c.iso_state.eot) {
        c.stat = ST_RECV_DT_PREFIX;
        return;
    }
    fetch_ended(c, c.iso_state.seg_done == c.flnk.length ? RET_FETCH_DONE : RET_RFC_INCOMPLETE);
}

// n data bytes of the current DT are due: none may land beyond the job's length.
void expect_dt_data(ip_conn& c, int32_t n, int32_t next_state)
{
    if (n > c.flnk.length - c.iso_state.seg_done) {
        fetch_discard(c, RET_RFC_FORMAT);
        return;
    }
    c.iso_state.seg_len = n;
    if (n == 0) {
        fetch_dt_done(c);
        return;
    }
    c.stat = next_state;
}

void fetch_recv_ack(ip_conn& c)
{
    const int r = xfer_recv_ack(&c, prefix, c.send_timeout_ms);
    if (r == 0) return;
    if (r != 1 && r != RET_PLC_ERROR) {
        fetch_discard(c, r);
        return;
    }
    size_t len = 0;
    bool eot = false;
    const rfc1006_outcome o = check_prefix(c, static_cast<size_t>(head_len), &len, &eot);
    if (o != rfc1006_outcome::ok) {
        fetch_discard(c, rfc1006_result_code(o));
        return;
    }
    if (r == RET_PLC_ERROR) {
        fetch_ended(c, RET_PLC_ERROR);
        return;
    }
    c.iso_state.tpkt_len = static_cast<int32_t>(len);
    c.iso_state.eot = eot;
    c.iso_state.seg_done = 0;
    // The data DTs as a whole get the time TCP native gives its one receive
    // of the data: a PLC that keeps sending DTs without EOT (empty ones pass
    // the length guard) cannot hold the job for longer.
    timer_set(&c.gather_timer, c.send_timeout_ms);
    expect_dt_data(c, c.iso_state.tpkt_len - head_len, ST_RECV_FIRST_DT);
}

void fetch_recv_data(ip_conn& c)
{
    xfer_gather_bound(&c);
    const int r = xfer_recv(&c, c.iso_state.seg_len, c.send_timeout_ms);
    if (r == 0) return;
    if (r < 0) {
        fetch_discard(c, r);
        return;
    }
    std::memcpy(c.data + c.iso_state.seg_done, c.tel, static_cast<size_t>(c.iso_state.seg_len));
    c.iso_state.seg_done += c.iso_state.seg_len;
    fetch_dt_done(c);
}

void fetch_recv_prefix(ip_conn& c)
{
    xfer_gather_bound(&c);
    const int r = xfer_recv(&c, prefix, c.send_timeout_ms);
    if (r == 0) return;
    if (r < 0) {
        fetch_discard(c, r);
        return;
    }
    size_t len = 0;
    bool eot = false;
    const rfc1006_outcome o = check_prefix(c, dt_prefix_len, &len, &eot);
    if (o != rfc1006_outcome::ok) {
        fetch_discard(c, rfc1006_result_code(o));
        return;
    }
    c.iso_state.tpkt_len = static_cast<int32_t>(len);
    c.iso_state.eot = eot;
    expect_dt_data(c, c.iso_state.tpkt_len - prefix, ST_RECV_DT_DATA);
}

void fetch_step(ip_conn& c)
{
    switch (c.stat) {
    case ST_IDLE:
        if (!fw_drain_idle_input(c)) return;
        if (c.flnk.cmd == FLNK_LIFE) {
            put_request_dt(c, fw_op_fetch, 0, 0, 0, 0);
            c.stat = ST_LIFE_SEND;
        } else if (c.flnk.cmd == FLNK_FETCH) {
            put_request_dt(c, fw_op_fetch, c.flnk.db_nr, c.flnk.start, c.flnk.length, 0);
            c.stat = ST_SENDING;
        }
        return;
    case ST_SENDING: {
        const int r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
        if (r == 1) c.stat = ST_RECV_ACK;
        if (r < 0) fw_fetch_failed_exchange(c);
        return;
    }
    case ST_RECV_ACK: fetch_recv_ack(c); return;
    case ST_RECV_FIRST_DT:
    case ST_RECV_DT_DATA: fetch_recv_data(c); return;
    case ST_RECV_DT_PREFIX: fetch_recv_prefix(c); return;
    case ST_DISCARD:
        if (xfer_recv(&c, discard_size, c.send_timeout_ms) != 0) fw_fetch_failed_exchange(c);
        return;
    case ST_LIFE_SEND: fw_life_send_step(c, FLNK_FETCH_DONE); return;
    default: return;
    }
}

// The first DT of a write: header and as much data as fit a TPKT of the TPDU size.
void build_first_write_dt(ip_conn& c)
{
    uint8_t clock[fw_clock_record_size];
    const bool is_clock = c.flnk.cmd == FLNK_CLOCK;
    const int32_t length = is_clock ? fw_clock_record_size : c.flnk.length;
    const uint8_t* src = c.data;
    if (is_clock) {
        fw_clock_record(c, clock);
        src = clock;
    }
    const bool eot = head_len + length <= c.iso_state.tpdu_size;
    const int32_t n = eot ? length : c.iso_state.tpdu_size - head_len;
    put_request_dt(c, fw_op_write, c.flnk.db_nr, c.flnk.start, length, n);
    c.tel[6] = eot ? dt_eot : 0x00;
    std::memcpy(c.tel + head_len, src, static_cast<size_t>(n));
    c.tel_len = head_len + n;
    c.iso_state.seg_done = n;
    c.iso_state.seg_len = c.tel_len;
    c.iso_state.seg_last = eot;
}

void build_next_write_dt(ip_conn& c)
{
    size_t done = static_cast<size_t>(c.iso_state.seg_done);
    const size_t len = rfc1006_build_next_dt(std::span<uint8_t>(c.tel, conn_tel_size), static_cast<size_t>(c.iso_state.tpdu_size),
                                             std::span<const uint8_t>(c.data, static_cast<size_t>(c.flnk.length)), &done);
    if (len == 0) {
        fw_write_failed_exchange(c);
        return;
    }
    c.iso_state.seg_done = static_cast<int32_t>(done);
    c.iso_state.seg_len = c.tel_len = static_cast<int32_t>(len);
    c.iso_state.seg_last = c.iso_state.seg_done == c.flnk.length;
    c.stat = ST_SENDING_TPDUS;
}

void write_recv_ack(ip_conn& c)
{
    int r = xfer_recv_ack(&c, prefix, c.send_timeout_ms);
    if (r == 0) return;
    if (r == 1 || r == RET_PLC_ERROR) {
        size_t len = 0;
        bool eot = false;
        if (check_prefix(c, static_cast<size_t>(head_len), &len, &eot) != rfc1006_outcome::ok) r = RET_RFC_FORMAT;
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
            put_request_dt(c, fw_op_write, 0, 0, 0, 0);
            c.stat = ST_LIFE_SEND;
        } else if (c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_CLOCK) {
            build_first_write_dt(c);
            c.stat = ST_SENDING_TPDUS;
        }
        return;
    case ST_SENDING_TPDUS: {
        const int r = xfer_send(&c, c.iso_state.seg_len, c.send_timeout_ms);
        if (r < 0) fw_write_failed_exchange(c);
        if (r != 1) return;
        if (c.iso_state.seg_last)
            c.stat = ST_RECV_ACK;
        else
            build_next_write_dt(c);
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

const link_kind_steps tcp_rfc1006_steps = {"RFC 1006", ST_TCP_CONNECTED, rfc1006_step};
