// The fetch/write exchange of TCP native links: request header (with the
// write data) straight into the TCP stream, the acknowledgement and the
// fetched data straight out of it.
#include <cerrno>
#include <cstring>

#include "fetch_write_telegram.h"
#include "log.h"
#include "result_codes.h"
#include "tcp_connection.h"
#include "tcp_socket.h"
#include "tcp_transfer.h"

namespace {

inline constexpr int32_t discard_size = 4096;
inline constexpr int32_t clock_record_size = 10;

void build_request(ip_conn& c, uint8_t opcode, int32_t db, int32_t start, int32_t length)
{
    fw_request r{};
    r.opcode = opcode;
    r.org = fw_org_db;
    r.db_nr = static_cast<uint8_t>(db);
    r.start = fw_start_field(start, c.simatic_type == 1);
    r.length_words = static_cast<uint16_t>(length / 2);
    fw_build_request(c.tel, r);
    c.tel_len = static_cast<int32_t>(fw_header_size);
}

// Bytes that arrive on an idle connection answer nothing we asked (a
// life telegram's acknowledgement): they must not be taken for the answer
// to the next request. A closed peer is reconnected.
bool drain_idle_input(ip_conn& c)
{
    if (!c.seen_input || c.fd < 0 || c.flnk.cmd != FLNK_IDLE) return true;
    ptrdiff_t got = sock_recv(c.fd, c.tel, conn_tel_size);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        c.stat = ST_CLOSE;
        return false;
    }
    return true;
}

void fetch_failed_exchange(ip_conn& c)
{
    c.ask_partner = 1;
    c.stat = ST_CLOSE;
    conn_take_attempt(c);
    if (c.attempts <= 0) {
        c.flnk.result = RET_FETCH_FAILED;
        c.flnk.cmd = FLNK_FETCH_DONE;
    }
}

int32_t write_done_cmd(const ip_conn& c) { return c.flnk.cmd == FLNK_CLOCK ? FLNK_CLOCK_DONE : FLNK_WRITE_DONE; }

void write_failed_exchange(ip_conn& c)
{
    c.stat = ST_CLOSE;
    conn_take_attempt(c);
    if (c.attempts <= 0 && (c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_CLOCK)) {
        c.flnk.result = -1;
        c.flnk.cmd = write_done_cmd(c);
    }
}

void fetch_step(ip_conn& c)
{
    int r = 0;
    switch (c.stat) {
    case ST_IDLE:
        if (!drain_idle_input(c)) return;
        if (c.flnk.cmd == FLNK_LIFE) {
            build_request(c, fw_op_fetch, 0, 0, 0);
            c.stat = ST_LIFE_SEND;
        } else if (c.flnk.cmd == FLNK_FETCH) {
            build_request(c, fw_op_fetch, c.flnk.db_nr, c.flnk.start, c.flnk.length);
            c.stat = ST_SENDING;
        }
        return;
    case ST_SENDING:
        r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
        if (r == 1) c.stat = ST_RECV_ACK;
        if (r < 0) fetch_failed_exchange(c);
        return;
    case ST_RECV_ACK:
        r = xfer_recv_ack(&c, 0, c.send_timeout_ms);
        if (r == 0) return;
        c.flnk.result = r;
        if (r == 1) {
            c.stat = ST_RECV_DATA;
        } else if (r == RET_PLC_ERROR) {
            c.flnk.cmd = FLNK_FETCH_DONE;
            c.stat = ST_IDLE;
            conn_job_ended_ok(c);
        } else {
            c.ask_partner = 1;
            c.stat = ST_DISCARD;
        }
        return;
    case ST_RECV_DATA:
        r = xfer_recv(&c, c.flnk.length, c.send_timeout_ms);
        if (r == 1) {
            std::memcpy(c.data, c.tel, static_cast<size_t>(c.flnk.length));
            c.flnk.cmd = FLNK_FETCH_DONE;
            c.stat = ST_IDLE;
        } else if (r < 0) {
            c.flnk.result = r;
            c.stat = ST_DISCARD;
        }
        return;
    case ST_DISCARD:
        if (xfer_recv(&c, discard_size, c.send_timeout_ms) != 0) fetch_failed_exchange(c);
        return;
    case ST_LIFE_SEND:
        r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
        // A job handed over while the life telegram went out stays the connection's job.
        if (r == 1) {
            c.stat = ST_IDLE;
            if (c.flnk.cmd == FLNK_LIFE) c.flnk.cmd = FLNK_IDLE;
        } else if (r < 0) {
            if (c.flnk.cmd == FLNK_LIFE) {
                c.flnk.result = -1;
                c.flnk.cmd = FLNK_FETCH_DONE;
            }
            c.stat = ST_CLOSE;
        }
        return;
    default: return;
    }
}

void build_write(ip_conn& c)
{
    if (c.flnk.cmd == FLNK_CLOCK) {
        int32_t mode = 0;
        std::memcpy(&mode, c.data, sizeof mode);
        build_request(c, fw_op_write, c.flnk.db_nr, c.flnk.start, clock_record_size);
        uint8_t* d = c.tel + fw_header_size;
        std::memset(d, 0, clock_record_size);
        plc_clock_bcd(d, mode);
        d[8] = 0x00;
        d[9] = 0x01;
        c.tel_len += clock_record_size;
        return;
    }
    build_request(c, fw_op_write, c.flnk.db_nr, c.flnk.start, c.flnk.length);
    std::memcpy(c.tel + fw_header_size, c.data, static_cast<size_t>(c.flnk.length));
    c.tel_len += c.flnk.length;
}

void write_step(ip_conn& c)
{
    int r = 0;
    switch (c.stat) {
    case ST_IDLE:
        if (!drain_idle_input(c)) return;
        if (c.flnk.cmd == FLNK_LIFE) {
            build_request(c, fw_op_write, 0, 0, 0);
            c.stat = ST_LIFE_SEND;
        } else if (c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_CLOCK) {
            build_write(c);
            c.stat = ST_SENDING;
        }
        return;
    case ST_SENDING:
        r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
        if (r == 1) c.stat = ST_RECV_ACK;
        if (r < 0) write_failed_exchange(c);
        return;
    case ST_RECV_ACK:
        r = xfer_recv_ack(&c, 0, c.send_timeout_ms);
        if (r == 0) return;
        c.flnk.result = r;
        if (r == 1 || r == RET_PLC_ERROR) {
            c.flnk.result = r == 1 ? RET_WRITE_DONE : RET_WRITE_FAILED;
            c.flnk.cmd = write_done_cmd(c);
            c.stat = ST_IDLE;
            conn_job_ended_ok(c);
        } else {
            c.ask_partner = 1;
            write_failed_exchange(c);
        }
        return;
    case ST_DISCARD:
        if (xfer_recv(&c, discard_size, c.send_timeout_ms) != 0) {
            c.flnk.cmd = write_done_cmd(c);
            c.stat = ST_CLOSE;
        }
        return;
    case ST_LIFE_SEND:
        r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
        // A job handed over while the life telegram went out stays the connection's job.
        if (r == 1) {
            c.stat = ST_IDLE;
            if (c.flnk.cmd == FLNK_LIFE) c.flnk.cmd = FLNK_IDLE;
        } else if (r < 0) {
            if (c.flnk.cmd == FLNK_LIFE) {
                c.flnk.result = -1;
                c.flnk.cmd = FLNK_WRITE_DONE;
            }
            c.stat = ST_CLOSE;
        }
        return;
    default: return;
    }
}

void native_step(ipag_plc&, ip_conn& c, conn_side side)
{
    if (side == conn_side::fetch)
        fetch_step(c);
    else
        write_step(c);
}

}  // namespace

const link_kind_steps tcp_native_steps = {"TCP native", ST_IDLE, native_step};
