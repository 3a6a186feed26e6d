/*
 * Supplies the fetch/write parts that work on an ip_conn's tel buffer, job and state, for the step
 * functions of the link kinds to call. A failure here only sets ST_CLOSE; closing and reconnecting
 * follow in conn_step.
 */
#include "tcp_fw_steps.h"

#include <cstring>

#include "fetch_write_telegram.h"
#include "log.h"
#include "result_codes.h"
#include "tcp_connection.h"
#include "tcp_socket.h"
#include "tcp_transfer.h"

void fw_put_request(ip_conn& c, int32_t at, uint8_t opcode, int32_t db, int32_t start, int32_t length)
{
    fw_request r{};
    r.opcode = opcode;
    r.org = fw_org_db;
    r.db_nr = static_cast<uint8_t>(db);
    r.start = fw_start_field(start, c.simatic_type == 1);
    // The header counts words: 10 bytes become 5, and an odd byte would be cut off.
    r.length_words = static_cast<uint16_t>(length / 2);
    fw_build_request(c.tel + at, r);
    c.tel_len = at + static_cast<int32_t>(fw_header_size);
}

void fw_clock_record(const ip_conn& c, uint8_t* out)
{
    int32_t mode = 0;
    std::memcpy(&mode, c.data, sizeof mode);
    std::memset(out, 0, fw_clock_record_size);
    plc_clock_bcd(out, mode);
    out[8] = 0x00;
    out[9] = 0x01;
}

bool fw_drain_idle_input(ip_conn& c)
{
    // With a job pending the input may be its answer, and reading would also overwrite tel, so
    // both are left alone.
    if (!c.seen_input || c.fd < 0 || c.flnk.cmd != FLNK_IDLE) return true;
    const sock_outcome got = sock_recv(c.fd, c.tel, conn_tel_size).outcome;
    if (got == sock_outcome::peer_closed || got == sock_outcome::failed) {
        c.stat = ST_CLOSE;
        return false;
    }
    return true;
}

int32_t fw_write_done_cmd(const ip_conn& c) { return c.flnk.cmd == FLNK_CLOCK ? FLNK_CLOCK_DONE : FLNK_WRITE_DONE; }

void fw_fetch_failed_exchange(ip_conn& c)
{
    c.ask_partner = 1;
    c.stat = ST_CLOSE;
    conn_take_attempt(c);
    if (c.attempts <= 0) {
        c.flnk.result = RET_FETCH_FAILED;
        c.flnk.cmd = FLNK_FETCH_DONE;
    }
}

// hand_write grants two attempts: the first failure leaves 1 and the job stays for the next
// connection, the second reaches 0 and ends it.
void fw_write_failed_exchange(ip_conn& c)
{
    c.stat = ST_CLOSE;
    conn_take_attempt(c);
    if (c.attempts <= 0 && (c.flnk.cmd == FLNK_WRITE || c.flnk.cmd == FLNK_CLOCK)) {
        c.flnk.result = -1;
        c.flnk.cmd = fw_write_done_cmd(c);
    }
}

void fw_life_send_step(ip_conn& c, int32_t done_cmd)
{
    const int r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
    // A job handed over while the life telegram went out stays the connection's job.
    if (r == 1) {
        c.stat = ST_IDLE;
        if (c.flnk.cmd == FLNK_LIFE) c.flnk.cmd = FLNK_IDLE;
    } else if (r < 0) {
        // A real job keeps its command through the failure and waits for the reconnect.
        if (c.flnk.cmd == FLNK_LIFE) {
            c.flnk.result = -1;
            c.flnk.cmd = done_cmd;
        }
        c.stat = ST_CLOSE;
    }
}
