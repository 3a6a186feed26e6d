// Bytes after STX/DLE into the block receiver of a small buffer: it stays
// inside the buffer, and whatever block it accepts framed again and
// received again gives the same telegram.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame3964.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int cap = data[0] % 64;  // small capacities reach the overflow often
    uint8_t buf[64];
    frame_receiver rx(buf, cap);
    size_t k = 1;
    frame_step s = frame_step::more;
    for (; k < size && s == frame_step::more; ++k) s = rx.take(data[k]);
    if (rx.len < 0 || rx.len > cap) std::abort();
    if (s != frame_step::ended) return 0;

    uint8_t block[frame_max];
    const int n = frame_build(buf, rx.len, true, block, sizeof block);
    if (n < 0) std::abort();  // 63 bytes always fit
    uint8_t again[64];
    frame_receiver rx2(again, 64);
    frame_step s2 = frame_step::more;
    int used = 0;
    for (; used < n - 1 && s2 == frame_step::more; ++used) s2 = rx2.take(block[used]);
    if (s2 != frame_step::ended || used != n - 1 || rx2.len != rx.len) std::abort();
    if (std::memcmp(again, buf, static_cast<size_t>(rx.len)) != 0) std::abort();
    if (block[n - 1] != rx2.check || block[n - 1] != frame_bcc(buf, rx.len)) std::abort();
    return 0;
}
