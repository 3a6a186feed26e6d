// The 3964R send and receive procedures over the port's real input path,
// parity marking on: the fuzzer's bytes are what the PLC side puts on the
// line. Every call ends with one of its codes within its attempts' time,
// a received telegram stays inside the buffer, and the counters count the
// attempts made.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frame3964.h"
#include "fuzz_wire.h"
#include "p3964.h"

namespace {

bool one_of(int r, std::initializer_list<int> codes)
{
    for (int c : codes)
        if (r == c) return true;
    return false;
}

// The longest one attempt may wait: the first wait, then every character
// of the longest block and its check, each with the mark sequence's waits.
int64_t attempt_limit_ms(const p3964_params& p, int capacity, int wait_ms)
{
    return wait_ms + 2 * int64_t{p.qvz} + (capacity + 2 * frame_max + 4) * int64_t{p.zvz + 2};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    // Header: procedure and settings, telegram length or capacity, chunk size.
    const uint8_t flags = data[0];
    p3964_params p;
    p.tds = 1 + (flags >> 3) % 6;
    p.tdr = p.tds;
    p.mmode = (flags >> 1) & 1;
    p.bcc = ((flags >> 2) & 1) == 0;
    p.zvz = 220;
    p.qvz = 2000;
    p3964_in_force = p;
    p3964_attempt_hook = nullptr;
    const int n = data[1] % 64;
    fuzz_wire::feed(data + 3, size - 3, 1 + data[2] % 16);
    uint8_t a, b, c, d;
    p3964_counters(&a, &b, &c, &d, 'R');
    const int64_t began = fuzz_wire::now_ms();

    if (flags & 1) {
        // A telegram with DLEs in it, so the doubling is on the way out too.
        uint8_t telegram[64];
        for (int k = 0; k < n; ++k) telegram[k] = static_cast<uint8_t>(k % 3 == 0 ? ch_dle : k);
        const int r = p3964_send(telegram, n);
        if (!one_of(r, {0, -1, -55, -56, -57, -58, -67, -68})) std::abort();
        p3964_counters(&a, &b, &c, &d, 'R');
        if (a < 1 || a > p.tds || b > a || (r == 0) != (b < a)) std::abort();
        // Each initiation conflict takes a whole telegram from the PLC.
        const int64_t per_try = attempt_limit_ms(p, 0, 0) * (16 * p.tds + 1);
        if (fuzz_wire::now_ms() - began > per_try * p.tds) std::abort();
    } else {
        // Guard bytes behind the capacity catch a write past it.
        uint8_t buffer[64 + 16];
        std::memset(buffer, 0xA5, sizeof buffer);
        int length = -1;
        const int wait_ms = 200;
        const int r = p3964_receive(buffer, n, &length, wait_ms);
        if (!one_of(r, {0, -1, -3, -4, -55, -56, -57, -58, -85, -86})) std::abort();
        if (r == 0 && (length < 0 || length > n)) std::abort();
        for (int k = n; k < static_cast<int>(sizeof buffer); ++k)
            if (buffer[k] != 0xA5) std::abort();
        p3964_counters(&a, &b, &c, &d, 'R');
        if (c < 1 || c > p.tdr || d > c || (r == 0) != (d < c)) std::abort();
        if (fuzz_wire::now_ms() - began > attempt_limit_ms(p, n, wait_ms) * p.tdr) std::abort();
    }
    serial_set_input_source(nullptr);
    return 0;
}
