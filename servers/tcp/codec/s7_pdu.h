// S7 communication PDUs, each in one DT TPDU with EOT: setup communication,
// read var and write var of one item (the clock setting is a write var of
// 10 bytes). Offsets are counted from the start of the TPKT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "s7_outcome.h"

inline constexpr size_t s7_header_at = 7;
inline constexpr size_t s7_setup_len = 25;
inline constexpr size_t s7_read_len = 31;
inline constexpr size_t s7_write_len_fixed = 35;  // + data bytes
inline constexpr uint8_t s7_func_setup = 0xF0;
inline constexpr uint8_t s7_func_read = 0x04;
inline constexpr uint8_t s7_func_write = 0x05;
inline constexpr uint16_t s7_pdu_min = 60;
inline constexpr size_t s7_clock_len = 10;
// Byte addresses travel in bits in 3 bytes.
inline constexpr uint32_t s7_addr_limit = 1u << 21;

// The header fields of a received PDU as the connection keeps them. When
// the protocol id is not 0x32: type 0, reference -1, error 0xFFFF.
struct s7_header_fields {
    uint8_t type = 0;
    int32_t ref = -1;
    uint16_t param_len = 0;
    uint16_t data_len = 0;
    uint16_t error = 0xFFFF;
};

// Reads the header of the PDU at offset 7; fields beyond the packet stay
// at their defaults. Returns true for protocol id 0x32 and no error.
bool s7_parse_header(std::span<const uint8_t> packet, s7_header_fields* h);

// The PDU size to ask for over a TPDU of tpdu_size: the wanted size, or
// tpdu_size - 7 when the wanted one would not fit a single TPDU.
uint16_t s7_setup_pdu_size(uint32_t tpdu_size, uint16_t wanted);
inline uint32_t s7_max_read(uint16_t pdu_size) { return pdu_size > 18 ? pdu_size - 18u : 0; }
inline uint32_t s7_max_write(uint16_t pdu_size) { return pdu_size > 28 ? pdu_size - 28u : 0; }

// Builders return the packet length, or 0 when out is too small or an
// argument cannot be encoded.
size_t s7_build_setup(std::span<uint8_t> out, uint16_t pdu_ref, uint16_t pdu_size);
size_t s7_build_read(std::span<uint8_t> out, uint16_t pdu_ref, uint16_t db, uint32_t byte_addr,
                     uint16_t count);
size_t s7_build_write(std::span<uint8_t> out, uint16_t pdu_ref, uint16_t db, uint32_t byte_addr,
                      std::span<const uint8_t> data);
// The clock setting: write var of the 8 BCD clock bytes followed by 00 01.
size_t s7_build_clock(std::span<uint8_t> out, uint16_t pdu_ref, uint16_t db, uint32_t byte_addr,
                      std::span<const uint8_t, 8> clock_bcd);

// packet: the whole TPKT as received (its length field must equal the
// span's size). On ok, *pdu_size is the size the PLC granted.
s7_outcome s7_check_setup_answer(std::span<const uint8_t> packet, uint16_t pdu_ref,
                                 uint16_t asked, uint16_t* pdu_size);
// On ok, *data is the read data inside packet: 1..asked bytes (a PLC may
// answer fewer; the caller asks again from the first byte missing).
s7_outcome s7_check_read_answer(std::span<const uint8_t> packet, uint16_t pdu_ref,
                                uint16_t asked, std::span<const uint8_t>* data);
s7_outcome s7_check_write_answer(std::span<const uint8_t> packet, uint16_t pdu_ref);
