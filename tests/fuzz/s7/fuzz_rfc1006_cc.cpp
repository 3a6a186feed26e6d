// Input: 1 byte choosing the link kind (text TSAPs or two-byte S7 TSAPs),
// then the packet received in place of the connection confirm.
#include <cstdlib>
#include <cstring>

#include "rfc1006_connect.h"

namespace {

const uint8_t text_local[] = {'Q', 'X', 'T', 'C', 'P', '0', 'W', 'R'};
const uint8_t text_remote[] = {'R', 'E', 'M', 'O', 'T', 'E', 'W', 'R'};
const uint8_t s7_local[] = {0x01, 0x00};
const uint8_t s7_remote[] = {0x03, 0x02};

// ctx must point to a size_t, here the counter unknown in the target below.
void count_byte(void* ctx, uint8_t) { ++*static_cast<size_t*>(ctx); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool s7 = data[0] & 1;
    const size_t n = size - 1;
    // The copy has exactly the packet's size, so a memory checker can see a read past its end. An
    // empty packet still gets one byte, as malloc(0) may return null.
    uint8_t* packet = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    std::memcpy(packet, data + 1, n);
    size_t unknown = 0;
    rfc1006_cc_expect expect{s7 ? std::span<const uint8_t>(s7_local) : text_local,
                             s7 ? std::span<const uint8_t>(s7_remote) : text_remote, !s7,
                             count_byte, &unknown};
    rfc1006_tpdu_size tpdu;
    // tpdu is looked at only after an ok outcome, which must come with a size from 128 to 4096.
    if (rfc1006_check_cc(std::span<const uint8_t>(packet, n), expect, &tpdu) == rfc1006_outcome::ok &&
        (tpdu.size < 128 || tpdu.size > 4096))
        std::abort();
    // The callback may run at most once per packet byte.
    if (unknown > n)
        std::abort();
    std::free(packet);
    return 0;
}
