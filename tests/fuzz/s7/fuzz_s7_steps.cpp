// The server's own steps of an S7-COM connection fed by a PLC, from the
// connection confirm on: the set-up answer, then the answers to the
// requests of one job (read, write or clock setting) split by the PDU size.
// Input: byte 0 the job (0 read, 1 write, 2 clock), bytes 1 and 2 its
// length, then what the PLC sends.
#include <cstdlib>

#include "conn_under_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static const int32_t cmds[] = {FLNK_FETCH, FLNK_WRITE, FLNK_CLOCK};
    const int32_t cmd = cmds[data[0] % 3];
    const int32_t length = (data[1] << 8 | data[2]) % 8192;
    conn_under_fuzz f = fuzz_conn_open(conn_side::write, LINK_S7COM);
    ip_conn& c = *f.c;
    c.iso_connect.local_tsap[0] = 0x01;
    c.iso_connect.local_tsap[1] = 0x00;
    c.iso_connect.remote_tsap[0] = 0x03;
    c.iso_connect.remote_tsap[1] = 0x02;
    c.stat = ST_CC_RECV;
    c.attempts = 1;
    c.flnk = {cmd, 10, 0, length, 0};
    fuzz_conn_run(f, tcp_s7_steps, std::span<const uint8_t>(data + 3, size - 3));
    const s7_link_state& s = c.s7_state;
    if (s.job.offset > static_cast<uint32_t>(conn_data_size) || s.pdu_size > 480)
        std::abort();
    fuzz_conn_close(f);
    return 0;
}
