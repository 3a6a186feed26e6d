// Big-endian fields of TPKT, COTP and S7 headers.
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps the low 16 bits of v and drops the rest: 0x12345 is stored as 23 45.
inline void put_be16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void put_be24(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

inline uint16_t get_be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Needs three readable bytes; 01 02 03 gives 0x010203, the top byte staying 0.
inline uint32_t get_be24(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
