// The 16-byte fetch/write request header and acknowledgement of the TCP
// native link (big-endian fields). Pure functions over byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t fw_header_size = 16;
inline constexpr uint8_t fw_op_write = 0x03;
inline constexpr uint8_t fw_op_write_ack = 0x04;
inline constexpr uint8_t fw_op_fetch = 0x05;
inline constexpr uint8_t fw_op_fetch_ack = 0x06;
inline constexpr uint8_t fw_org_db = 0x01;

struct fw_request {
    uint8_t opcode;       // fw_op_write or fw_op_fetch
    uint8_t org;          // area; fw_org_db for data blocks
    uint8_t db_nr;
    uint16_t start;       // word number (S5) or byte (S7) as on the wire
    uint16_t length_words;
};

// The start field of a request: S5 PLCs count data words, S7 PLCs bytes.
uint16_t fw_start_field(int32_t byte_start, bool s7_addressing);
// Writes the 16 header bytes of a request into out.
void fw_build_request(uint8_t* out, const fw_request& r);
// Reads a request header; false when the 16 bytes are not one.
bool fw_parse_request(const uint8_t* in, size_t n, fw_request* out);

enum class fw_ack_verdict { ok, malformed, plc_error };
// Checks the 16 acknowledgement bytes at in (n bytes available). The
// error number goes to *error_number when the layout is right.
fw_ack_verdict fw_check_ack(const uint8_t* in, size_t n, uint8_t* error_number);
// Writes a 16-byte acknowledgement with the given OP code and error number.
void fw_build_ack(uint8_t* out, uint8_t opcode, uint8_t error_number);
