// How a CPU counts its memory: the address arithmetic from data-block
// words to memory addresses for every CPU code.
#pragma once

#include <cstdint>

struct as511_addressing {
    bool addr32;     // addresses travel as two 16-bit words
    int multiplier;  // block address to memory address
    int divisor;     // bytes one memory address holds
};

// 32-bit addressing and multiplier 16 for CPU codes 5 and 8; divisor 2
// for CPU codes 7 and 8; the rest count bytes from 16-bit addresses.
as511_addressing as511_addressing_for_cpu(int cpu_code);

struct as511_memory_range {
    uint32_t start;  // first memory address
    uint32_t stop;   // last memory address, inclusive
};

// The memory addresses of words first .. first + count - 1 of a block at
// block_address. False when count is not positive or the range leaves
// the addresses the CPU can name.
bool as511_words_range(const as511_addressing& a, uint16_t block_address, int first, int count,
                       as511_memory_range* out);
// Bytes a memory read of range carries.
int64_t as511_payload_bytes(const as511_addressing& a, const as511_memory_range& r);
// Leading bytes of a memory-read answer before its data.
inline int as511_lead_bytes(const as511_addressing& a) { return a.addr32 ? 9 : 5; }
// A block of length_words (5 of them its header) holds the wanted words.
bool as511_block_holds(int length_words, int first, int count);
