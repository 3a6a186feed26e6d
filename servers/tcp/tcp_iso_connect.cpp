#include "tcp_iso_connect.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "result_codes.h"
#include "rfc1006_connect.h"
#include "rfc1006_result.h"
#include "log.h"
#include "tcp_connection.h"
#include "tcp_link_kind.h"
#include "tcp_transfer.h"

namespace {

// TSAP bytes of the connection: two bytes or the text, as its kind gives them.
std::span<const uint8_t> tsap_bytes(const ip_conn& c, const char* tsap)
{
    const size_t n = c.kind->tsaps == tsap_form::two_bytes ? 2 : strnlen(tsap, cotp_tsap_max);
    return {reinterpret_cast<const uint8_t*>(tsap), n};
}

void report_unknown(void*, uint8_t byte)
{
    if (Debuglevel < 1) return;
    std::printf("qxtcp_server: rfc_open_conf(): unbekannte TPDU-Kennung: %x\n", byte);
    std::fflush(stdout);
}

void build_cr(ip_conn& c)
{
    const iso_connect_state& t = c.iso_connect;
    c.tel_len = static_cast<int32_t>(rfc1006_build_cr(std::span<uint8_t>(c.tel, conn_tel_size),
                                                      tsap_bytes(c, t.local_tsap), tsap_bytes(c, t.remote_tsap)));
}

void receive_cc(ip_conn& c, int32_t next_state)
{
    const int r = xfer_recv_tpkt(&c, conn_tel_size, c.recv_timeout_ms);
    if (r == 0) return;
    if (r == RET_ACK_HEADER_WRONG) {
        // Not a TPKT: the pending job ends and the connection starts anew.
        // Closing discards the input; a discard state would count as a
        // connection that is up and take new jobs meanwhile.
        iso_end_job(c, RET_ACK_HEADER_WRONG);
        c.stat = ST_CLOSE_PAUSE;
        return;
    }
    if (r < 0) {
        c.stat = ST_CLOSE_PAUSE;
        return;
    }
    const iso_connect_state& t = c.iso_connect;
    rfc1006_cc_expect expect{tsap_bytes(c, t.local_tsap), tsap_bytes(c, t.remote_tsap), c.kind->cc_checks_reference,
                             report_unknown, nullptr};
    rfc1006_tpdu_size tpdu{};
    const rfc1006_outcome o =
        rfc1006_check_cc(std::span<const uint8_t>(c.tel, static_cast<size_t>(r)), expect, &tpdu);
    if (o != rfc1006_outcome::ok) {
        c.flnk.result = rfc1006_result_code(o);
        c.stat = ST_CLOSE_PAUSE;
        return;
    }
    c.iso_state.tpdu_size_code = tpdu.code;
    c.iso_state.tpdu_size = static_cast<int32_t>(tpdu.size);
    c.stat = next_state;
}

}  // namespace

void iso_end_job(ip_conn& c, int32_t result)
{
    int32_t done = 0;
    switch (c.flnk.cmd) {
    case FLNK_FETCH: done = FLNK_FETCH_DONE; break;
    case FLNK_WRITE: done = FLNK_WRITE_DONE; break;
    case FLNK_CLOCK: done = FLNK_CLOCK_DONE; break;
    default: return;
    }
    c.flnk.result = result;
    c.flnk.cmd = done;
}

void iso_connect_step(ip_conn& c, int32_t next_state)
{
    switch (c.stat) {
    case ST_TCP_CONNECTED:
        // The other connection of the PLC must not have its request out at the same time.
        if (c.kind->sides > 1 && c.iso_connect.partner_in_setup) return;
        c.stat = ST_CR_BUILD;
        return;
    case ST_CR_BUILD:
        build_cr(c);
        c.stat = c.tel_len > 0 ? ST_CR_SEND : ST_CLOSE_PAUSE;
        return;
    case ST_CR_SEND: {
        const int r = xfer_send(&c, c.tel_len, c.send_timeout_ms);
        if (r == 1) c.stat = ST_CC_RECV;
        if (r < 0) {
            c.flnk.result = RET_FETCH_FAILED;
            c.stat = ST_CLOSE;
        }
        return;
    }
    case ST_CC_RECV: receive_cc(c, next_state); return;
    default: return;
    }
}
