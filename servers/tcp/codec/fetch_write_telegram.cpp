/*
 * Builds and tests the fixed 16-byte headers that go both ways on a fetch/write link.
 * fw_build_request and fw_parse_request use the same byte positions, and fw_build_ack lays out the
 * bytes that fw_check_ack tests. No state is kept between calls. The builders are given no buffer
 * size, so out must have room for 16 bytes.
 */
#include "fetch_write_telegram.h"

#include <cstring>

namespace {

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

// Byte 10 goes out as 10 to an S7 and as word 5 to an S5; an odd start rounds down, so byte 11
// gives word 5 too.
uint16_t fw_start_field(int32_t byte_start, bool s7_addressing)
{
    return static_cast<uint16_t>(s7_addressing ? byte_start : byte_start / 2);
}

void fw_build_request(uint8_t* out, const fw_request& r)
{
    out[0] = 'S';
    out[1] = '5';
    out[2] = 0x10;
    out[3] = 0x01;
    out[4] = 0x03;
    out[5] = r.opcode;
    out[6] = 0x03;
    out[7] = 0x08;
    out[8] = r.org;
    out[9] = r.db_nr;
    put16(out + 10, r.start);
    put16(out + 12, r.length_words);
    out[14] = 0xFF;
    out[15] = 0x02;
}

bool fw_parse_request(const uint8_t* in, size_t n, fw_request* out)
{
    if (in == nullptr || n < fw_header_size) return false;
    if (in[0] != 'S' || in[1] != '5' || in[2] != 0x10 || in[3] != 0x01 || in[4] != 0x03) return false;
    if (in[5] != fw_op_write && in[5] != fw_op_fetch) return false;
    if (in[6] != 0x03 || in[7] != 0x08 || in[14] != 0xFF || in[15] != 0x02) return false;
    // Reached only when the fixed bytes and the opcode have passed, so *out keeps its old contents
    // on false.
    out->opcode = in[5];
    out->org = in[8];
    out->db_nr = in[9];
    out->start = get16(in + 10);
    out->length_words = get16(in + 12);
    return true;
}

fw_ack_verdict fw_check_ack(const uint8_t* in, size_t n, uint8_t* error_number)
{
    if (in == nullptr || n < fw_header_size) return fw_ack_verdict::malformed;
    if (in[0] != 'S' || in[1] != '5' || in[2] != 0x10 || in[3] != 0x01 || in[4] != 0x03)
        return fw_ack_verdict::malformed;
    if (in[5] != fw_op_write_ack && in[5] != fw_op_fetch_ack) return fw_ack_verdict::malformed;
    if (in[6] != 0x0F || in[9] != 0xFF || in[10] != 0x07) return fw_ack_verdict::malformed;
    // Also set on ok, then to 0; a malformed reply leaves it alone.
    if (error_number) *error_number = in[8];
    return in[8] == 0 ? fw_ack_verdict::ok : fw_ack_verdict::plc_error;
}

void fw_build_ack(uint8_t* out, uint8_t opcode, uint8_t error_number)
{
    // Bytes 11 to 15 are not set below and stay zero through this.
    std::memset(out, 0, fw_header_size);
    out[0] = 'S';
    out[1] = '5';
    out[2] = 0x10;
    out[3] = 0x01;
    out[4] = 0x03;
    out[5] = opcode;
    out[6] = 0x0F;
    out[7] = 0x03;
    out[8] = error_number;
    out[9] = 0xFF;
    out[10] = 0x07;
}
