// TPKT header and the 7-byte prefix of a data TPDU (TPKT + DT header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rfc1006_outcome.h"

inline constexpr size_t tpkt_header_len = 4;
inline constexpr size_t dt_prefix_len = 7;   // 03 00 len len 02 F0 (80|00)
inline constexpr uint8_t dt_eot = 0x80;
inline constexpr size_t tpkt_max_len = 65535;

// Writes 03 00 and the total length into out[0..4); out must hold 4 bytes.
void tpkt_put_header(uint8_t* out, size_t total_len);

// Writes the DT prefix for a TPDU carrying payload_len bytes; returns 7, or
// 0 when out is too small or the packet would exceed a TPKT's length field.
size_t rfc1006_put_dt_prefix(std::span<uint8_t> out, size_t payload_len, bool eot);

// Tests the first 4 bytes of a packet: 03 00, and a length within
// [min_len, max_len]. *len gets the TPKT length when the bytes are a TPKT.
// incomplete while fewer than 4 bytes are there.
rfc1006_outcome tpkt_check_head(std::span<const uint8_t> head, size_t min_len, size_t max_len,
                                size_t* len);

// The DT header of a whole TPKT: LI inside the TPDU, then 02 F0 with bits
// 0..6 of byte 6 clear. *eot tells whether byte 6 carries EOT.
rfc1006_outcome dt_check_header(std::span<const uint8_t> packet, bool* eot);

// The 7-byte prefix of a DT: a TPKT of length within [min_len, max_len]
// (the length into *len), then the DT header (EOT into *eot).
rfc1006_outcome dt_check_prefix(std::span<const uint8_t> prefix, size_t min_len, size_t max_len, size_t* len,
                                bool* eot);

// Largest TPKT we accept from a peer that confirmed tpdu_size: the TPDU
// itself may reach tpdu_size, the TPKT header comes on top.
inline size_t rfc1006_tpkt_limit(size_t tpdu_size) { return tpdu_size + tpkt_header_len; }
