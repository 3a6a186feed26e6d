// The server's own fetch and write steps of an RFC1006 link fed by a PLC:
// the fetch answer gathered in states 120 and 135 to 137, the write
// acknowledgement in state 120, the discard of a bad answer.
// Input: byte 0 the side (bit 0: write) and the TPDU size (bits 1..3:
// 128 << n), bytes 1 and 2 the job's length, then what the PLC sends.
#include <cstdlib>

#include "conn_under_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const bool write = data[0] & 1;
    // The job layer lets no fetch/write job move more than 4096 bytes.
    const int32_t length = (data[1] << 8 | data[2]) % 4097;
    conn_under_fuzz f = fuzz_conn_open(write ? conn_side::write : conn_side::fetch, LINK_RFC1006);
    ip_conn& c = *f.c;
    c.iso_state.tpdu_size_code = static_cast<uint16_t>(7 + (data[0] >> 1) % 6);
    c.iso_state.tpdu_size = 1 << c.iso_state.tpdu_size_code;
    c.stat = ST_IDLE;
    c.attempts = 1;
    c.flnk = {write ? FLNK_WRITE : FLNK_FETCH, 10, 0, length, 0};
    fuzz_conn_run(f, tcp_rfc1006_steps, std::span<const uint8_t>(data + 3, size - 3));
    const bool done = c.flnk.cmd == FLNK_FETCH_DONE || c.flnk.cmd == FLNK_WRITE_DONE;
    if (done && c.flnk.result == 1 && c.iso_state.gather.msg_len != static_cast<size_t>(length))
        std::abort();
    fuzz_conn_close(f);
    return 0;
}
