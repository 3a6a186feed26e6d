// 3964R block framing: DLE doubling, end sequence and block check
// character on the way out, and a byte-by-byte receiver on the way in.
#pragma once

#include <cstdint>

inline constexpr uint8_t ch_stx = 0x02;
inline constexpr uint8_t ch_etx = 0x03;
inline constexpr uint8_t ch_dle = 0x10;
inline constexpr uint8_t ch_nak = 0x15;

// Largest block one send attempt puts on the line.
inline constexpr int frame_max = 2000;

// n + DLE ETX + BCC + one more byte for every DLE of the telegram.
int frame_stuffed_length(const uint8_t* telegram, int n);
// XOR of everything after STX up to and including ETX (doubled DLEs cancel).
uint8_t frame_bcc(const uint8_t* telegram, int n);
// Writes the stuffed block (with the BCC when bcc is set) into out of
// capacity cap; its length, or -1 when the stuffed length exceeds
// frame_max or cap (nothing written then).
int frame_build(const uint8_t* telegram, int n, bool bcc, uint8_t* out, int cap);

// What one received character did to the block being read.
enum class frame_step {
    more,      // go on reading
    ended,     // DLE ETX seen: the block is complete (the BCC, if any, follows)
    overflow,  // one data byte more than the buffer holds
};

// Receiver of one block after STX/DLE; check runs over every character.
struct frame_receiver {
    uint8_t* buf;
    int cap;
    int len = 0;
    uint8_t check = 0;
    bool after_dle = false;

    frame_receiver(uint8_t* b, int c) : buf(b), cap(c < 0 ? 0 : c) {}
    frame_step take(uint8_t c);
};
