// The fetch/write exchange of TCP native links: request header (with the
// write data) straight into the TCP stream, the acknowledgement and the
// fetched data straight out of it.
#include <cstring>

#include "fetch_write_telegram.h"
#include "result_codes.h"
#include "tcp_connection.h"
#include "tcp_fw_steps.h"
#include "tcp_transfer.h"

namespace {

inline constexpr int32_t discard_size = 4096;

void build_request(ip_conn& c, uint8_t opcode, int32_t db, int32_t start, int32_t length)
{
    fw_put_request(c, 0, opcode, db, start, length);
}

void fetch_step(ip_conn& c)
{
    int r = 0;
    switch (c.stat) {
    case ST_IDLE:
        if (!fw_drain_idle_input(c)) return;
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
        if (r < 0) fw_fetch_failed_exchange(c);
        return;
    case ST_RECV_ACK:
        // The data follow the acknowledgement at once: one recv takes what
        // of them came along, and the data step counts it as received.
        r = xfer_recv_ack_ahead(&c, c.flnk.length, c.send_timeout_ms);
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
        // The data mostly come with the acknowledgement: read on in this pass.
        if (c.stat != ST_RECV_DATA) return;
        [[fallthrough]];
    case ST_RECV_DATA:
        r = xfer_recv_behind_ack(&c, c.flnk.length, c.send_timeout_ms);
        if (r == 1) {
            std::memcpy(c.data, c.tel + fw_header_size, static_cast<size_t>(c.flnk.length));
            c.flnk.cmd = FLNK_FETCH_DONE;
            c.stat = ST_IDLE;
        } else if (r < 0) {
            c.flnk.result = r;
            c.stat = ST_DISCARD;
        }
        return;
    case ST_DISCARD:
        // Bytes taken along behind a bad acknowledgement count towards the discard.
        if (xfer_recv_behind_ack(&c, discard_size, c.send_timeout_ms) != 0) fw_fetch_failed_exchange(c);
        return;
    case ST_LIFE_SEND: fw_life_send_step(c, FLNK_FETCH_DONE); return;
    default: return;
    }
}

void build_write(ip_conn& c)
{
    if (c.flnk.cmd == FLNK_CLOCK) {
        build_request(c, fw_op_write, c.flnk.db_nr, c.flnk.start, fw_clock_record_size);
        fw_clock_record(c, c.tel + fw_header_size);
        c.tel_len += fw_clock_record_size;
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
        if (!fw_drain_idle_input(c)) return;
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
        if (r < 0) fw_write_failed_exchange(c);
        return;
    case ST_RECV_ACK:
        r = xfer_recv_ack(&c, 0, c.send_timeout_ms);
        if (r == 0) return;
        c.flnk.result = r;
        if (r == 1 || r == RET_PLC_ERROR) {
            c.flnk.result = r == 1 ? RET_WRITE_DONE : RET_WRITE_FAILED;
            c.flnk.cmd = fw_write_done_cmd(c);
            c.stat = ST_IDLE;
            conn_job_ended_ok(c);
        } else {
            c.ask_partner = 1;
            fw_write_failed_exchange(c);
        }
        return;
    case ST_DISCARD:
        if (xfer_recv(&c, discard_size, c.send_timeout_ms) != 0) {
            c.flnk.cmd = fw_write_done_cmd(c);
            c.stat = ST_CLOSE;
        }
        return;
    case ST_LIFE_SEND: fw_life_send_step(c, FLNK_WRITE_DONE); return;
    default: return;
    }
}

// A request just built goes out, and the data behind an acknowledgement is
// taken, in the same pass: the next pass would only find the socket ready.
bool goes_on_at_once(int32_t stat)
{
    return stat == ST_SENDING || stat == ST_LIFE_SEND || stat == ST_RECV_DATA;
}

void native_step(ipag_plc&, ip_conn& c, conn_side side)
{
    for (int steps = 0; steps < 3; ++steps) {
        const int32_t before = c.stat;
        if (side == conn_side::fetch)
            fetch_step(c);
        else
            write_step(c);
        if (c.stat == before || !goes_on_at_once(c.stat)) return;
    }
}

}  // namespace

const link_kind_steps tcp_native_steps = {
    .name = "TCP native",
    .connected_state = ST_IDLE,
    .step = native_step,
};
