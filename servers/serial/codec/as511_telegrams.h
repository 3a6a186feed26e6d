// AS511 request telegrams built into the caller's buffer, and the checks
// of the PLC's answers. A request is what follows the function code: the
// addresses and data high byte first, every DLE doubled, closed by DLE EOT.
// Builders return the telegram's length, or -1 when it does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest request: 32-bit addresses and 128 data bytes, all doubled.
inline constexpr size_t AS511_REQUEST_MAX = 2 * (8 + 128) + 2;

int as511_build_connect(uint8_t* buf, size_t cap);
int as511_build_function(uint8_t* buf, size_t cap, uint8_t function_code);
int as511_build_read_request(uint8_t* buf, size_t cap, uint32_t start, uint32_t stop, bool addr32);
// With 32-bit addressing the end address start + n - 1 goes along;
// otherwise only the start.
int as511_build_write_request(uint8_t* buf, size_t cap, uint32_t start, const uint8_t* data,
                              size_t n, bool addr32);
int as511_build_block_request(uint8_t* buf, size_t cap, uint8_t type, uint8_t number);
int as511_build_system_request(uint8_t* buf, size_t cap);

// Answer to a function code: at least one byte, the first 0x16.
bool as511_function_accepted(const uint8_t* answer, int n);
// Memory-read answer: exactly payload + 5 bytes (+ 9 with 32-bit
// addressing), the first 0x00. Returns the count of leading bytes, or -1.
int as511_check_memory_answer(const uint8_t* answer, int n, int payload, bool addr32);

struct as511_block_entry {
    uint16_t address;  // block address in the PLC's memory
    uint16_t length;   // block length in words; 0 = not asked yet
};
// Block-parameter answer: exactly 13 bytes, the first 0x00. 0 or -1.
int as511_check_block_answer(const uint8_t* answer, int n, as511_block_entry* out);

inline constexpr int AS511_SYSTEM_ANSWER_LENGTH = 45;
// System-parameter answer: exactly 45 bytes, the first 0x00; the CPU code
// is the low 4 bits of byte 40. 0 or -1.
int as511_check_system_answer(const uint8_t* answer, int n, int* cpu_code);
