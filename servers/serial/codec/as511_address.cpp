/*
 * Turns data-word positions into memory addresses: the CPU code picks the factors, the range
 * function applies them, and the payload function converts a range back into bytes.
 */
#include "as511_address.h"

as511_addressing as511_addressing_for_cpu(int cpu_code)
{
    as511_addressing a{};
    a.addr32 = cpu_code == 5 || cpu_code == 8;
    a.multiplier = a.addr32 ? 16 : 1;
    a.divisor = cpu_code == 7 || cpu_code == 8 ? 2 : 1;
    return a;
}

bool as511_words_range(const as511_addressing& a, uint16_t block_address, int first, int count,
                       as511_memory_range* out)
{
    if (first < 0 || count <= 0 || a.divisor <= 0) return false;
    const int64_t base = int64_t(block_address) * a.multiplier;
    const int64_t start = base + (int64_t(first) * 2) / a.divisor;
    // Stop is inclusive: words 0 to 3 span base to base + 7 with divisor 1, but base to base + 3
    // with divisor 2.
    const int64_t stop = base + ((int64_t(first) + count) * 2) / a.divisor - 1;
    // A 16-bit address that wrapped would read another block's memory.
    const int64_t last = a.addr32 ? 0xFFFFFFFFLL : 0xFFFFLL;
    if (stop < start || stop > last) return false;
    out->start = uint32_t(start);
    out->stop = uint32_t(stop);
    return true;
}

int64_t as511_payload_bytes(const as511_addressing& a, const as511_memory_range& r)
{
    return (int64_t(r.stop) - int64_t(r.start) + 1) * a.divisor;
}

bool as511_block_holds(int length_words, int first, int count)
{
    // A length of 13 leaves 8 data words, so words 0 to 7 just fit.
    return int64_t(length_words) - 5 >= int64_t(first) + count;
}
