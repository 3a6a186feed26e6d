// Input: 3 bytes of set-up (buffer size, TPKT limit with bit 7 for a
// 16-byte head as the server's fetch keeps the acknowledgement, piece
// size), then the stream as a PLC might send it, fed in pieces as a
// socket would deliver.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rfc1006_dt.h"
#include "rfc1006_tpkt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t cap = size_t(data[0]) * 17;
    const size_t max_tpkt = rfc1006_tpkt_limit(size_t(128) << ((data[1] & 0x7F) % 6));
    const size_t head_len = data[1] & 0x80 ? 16 : 0;
    const size_t piece = data[2];  // 0: as much as the gatherer wants
    // Exact-size heap copies, so that any access past them is caught.
    std::vector<uint8_t> stream(data + 3, data + size);
    uint8_t* msg = static_cast<uint8_t*>(std::malloc(cap ? cap : 1));
    rfc1006_gather g;
    rfc1006_gather_start(g, std::span<uint8_t>(msg, cap), max_tpkt, head_len);
    size_t pos = 0;
    rfc1006_outcome o = rfc1006_outcome::incomplete;
    while (o == rfc1006_outcome::incomplete && pos < stream.size()) {
        size_t n = piece ? piece : rfc1006_gather_wanted(g);
        if (n > stream.size() - pos)
            n = stream.size() - pos;
        uint8_t* chunk = static_cast<uint8_t*>(std::malloc(n));
        std::memcpy(chunk, stream.data() + pos, n);
        size_t used = 0;
        o = rfc1006_gather_feed(g, std::span<const uint8_t>(chunk, n), &used);
        std::free(chunk);
        if (used > n || g.msg_len > cap || g.head_have > head_len)
            std::abort();
        if (o == rfc1006_outcome::incomplete && used != n)
            std::abort();
        if (used == 0 && o == rfc1006_outcome::incomplete)
            std::abort();
        pos += used;
    }
    if (o == rfc1006_outcome::ok) {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < g.msg_len; ++i)
            sum = sum + msg[i];
        rfc1006_gather_expect(g, cap);
    }
    std::free(msg);
    return 0;
}
