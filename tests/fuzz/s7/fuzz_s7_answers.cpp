// Input: 2 bytes of the chunk size asked for, then the packet received as
// an answer; every S7 answer check looks at it.
#include <cstdlib>
#include <cstring>

#include "s7_pdu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint16_t asked = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const size_t n = size - 2;
    uint8_t* packet = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    std::memcpy(packet, data + 2, n);
    const std::span<const uint8_t> in(packet, n);

    s7_header_fields h;
    s7_parse_header(in, &h);
    uint16_t granted = 0;
    if (s7_check_setup_answer(in, 2, 480, &granted) == s7_outcome::ok &&
        (granted < s7_pdu_min || granted > 480))
        std::abort();
    std::span<const uint8_t> got;
    if (s7_check_read_answer(in, 2, asked, &got) == s7_outcome::ok) {
        if (got.empty() || got.size() > asked || got.data() < packet || got.data() + got.size() > packet + n)
            std::abort();
        volatile uint8_t sum = 0;
        for (uint8_t b : got)
            sum = sum + b;
    }
    s7_check_write_answer(in, 2);
    std::free(packet);
    return 0;
}
