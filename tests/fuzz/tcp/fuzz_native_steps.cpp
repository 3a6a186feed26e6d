// The server's own fetch and write steps of a TCP native link fed by a
// PLC: the acknowledgement, the fetch data behind it, the discard of a
// bad answer. Input: byte 0 the side (bit 0: write), bytes 1 and 2 the
// job's length, then what the PLC sends.
#include "conn_under_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const bool write = data[0] & 1;
    // The job layer lets no fetch/write job move more than 4096 bytes.
    const int32_t length = (data[1] << 8 | data[2]) % 4097;
    conn_under_fuzz f = fuzz_conn_open(write ? conn_side::write : conn_side::fetch, LINK_TCP_NATIVE);
    ip_conn& c = *f.c;
    c.stat = ST_IDLE;
    c.attempts = 1;
    c.flnk = {write ? FLNK_WRITE : FLNK_FETCH, 10, 0, length, 0};
    fuzz_conn_run(f, tcp_native_steps, std::span<const uint8_t>(data + 3, size - 3));
    fuzz_conn_close(f);
    return 0;
}
