// The fetch/write request header and acknowledgement, byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fetch_write_telegram.h"

namespace {

using bytes16 = std::array<uint8_t, 16>;

// The length field counts words on both PLC kinds, so the byte count is halved here, while only
// the start goes through fw_start_field. Byte 10 becomes start 5 with s7 false and stays 10 with
// s7 true; 20 bytes become length 10 either way.
bytes16 request(uint8_t op, uint8_t db, int32_t byte_start, int32_t byte_count, bool s7)
{
    bytes16 out{};
    fw_build_request(out.data(), fw_request{op, fw_org_db, db, fw_start_field(byte_start, s7),
                                            static_cast<uint16_t>(byte_count / 2)});
    return out;
}

TEST(FetchWriteRequest, S5CountsWordsS7CountsBytes)
{
    // 20 bytes from byte 10 of DB 5.
    const bytes16 s5 = {0x53, 0x35, 0x10, 0x01, 0x03, 0x05, 0x03, 0x08, 0x01, 0x05, 0x00, 0x05, 0x00, 0x0A, 0xFF, 0x02};
    const bytes16 s7 = {0x53, 0x35, 0x10, 0x01, 0x03, 0x05, 0x03, 0x08, 0x01, 0x05, 0x00, 0x0A, 0x00, 0x0A, 0xFF, 0x02};
    EXPECT_EQ(request(fw_op_fetch, 5, 10, 20, false), s5);
    EXPECT_EQ(request(fw_op_fetch, 5, 10, 20, true), s7);
    // A write of 4096 bytes from byte 4096 of DB 255 on an S7 PLC.
    const bytes16 w = {0x53, 0x35, 0x10, 0x01, 0x03, 0x03, 0x03, 0x08, 0x01, 0xFF, 0x10, 0x00, 0x08, 0x00, 0xFF, 0x02};
    // Both 16-bit fields go out high byte first: start 4096 is 10 00, and 4096 bytes are 2048
    // words, 08 00. The small values above leave the high bytes at 0.
    EXPECT_EQ(request(fw_op_write, 255, 4096, 4096, true), w);
}

TEST(FetchWriteRequest, ParseTakesBackWhatBuildMade)
{
    bytes16 r = request(fw_op_write, 9, 200, 64, false);
    fw_request got{};
    ASSERT_TRUE(fw_parse_request(r.data(), r.size(), &got));
    EXPECT_EQ(got.opcode, fw_op_write);
    EXPECT_EQ(got.db_nr, 9);
    // Parsing returns the header fields as they stand, not bytes: byte 200 was built as word 100
    // and 64 bytes as 32 words.
    EXPECT_EQ(got.start, 100);
    EXPECT_EQ(got.length_words, 32);
    EXPECT_FALSE(fw_parse_request(r.data(), 15, &got));
    // Byte 5 is the op code. 04 belongs to a write acknowledgement, not to a request, so the
    // otherwise good header is refused.
    r[5] = 0x04;
    EXPECT_FALSE(fw_parse_request(r.data(), r.size(), &got));
}

// A row changes at most one byte of a good fetch acknowledgement, or only its length, so a wrong
// verdict points to a single check.
struct ack_case {
    const char* name;
    int offset;     // byte changed, -1 none
    uint8_t value;
    size_t length;
    fw_ack_verdict verdict;
};

TEST(FetchWriteAck, CheckedBytesAndUntestedBytes)
{
    const ack_case cases[] = {
        {"good fetch ack", -1, 0, 16, fw_ack_verdict::ok},
        {"write ack op code for a fetch", 5, 0x04, 16, fw_ack_verdict::ok},
        {"error number", 8, 0x0A, 16, fw_ack_verdict::plc_error},
        {"byte 9 not FF", 9, 0x00, 16, fw_ack_verdict::malformed},
        {"wrong op code", 5, 0x05, 16, fw_ack_verdict::malformed},
        {"system id", 1, '7', 16, fw_ack_verdict::malformed},
        {"header length", 2, 0x11, 16, fw_ack_verdict::malformed},
        {"op block id", 3, 0x02, 16, fw_ack_verdict::malformed},
        {"op block length", 4, 0x04, 16, fw_ack_verdict::malformed},
        {"ack block id", 6, 0x03, 16, fw_ack_verdict::malformed},
        {"empty block length", 10, 0x02, 16, fw_ack_verdict::malformed},
        {"ack block length not tested", 7, 0x77, 16, fw_ack_verdict::ok},
        {"free bytes not tested", 13, 0x99, 16, fw_ack_verdict::ok},
        {"short", -1, 0, 15, fw_ack_verdict::malformed},
    };
    for (const auto& c : cases) {
        bytes16 a{};
        fw_build_ack(a.data(), fw_op_fetch_ack, 0);
        // Offset -1 must not reach the cast, which would turn it into a huge index.
        if (c.offset >= 0) a[static_cast<size_t>(c.offset)] = c.value;
        // 0xEE is not the 0x0A expected below, so that comparison passes only if fw_check_ack
        // stored the error number.
        uint8_t err = 0xEE;
        EXPECT_EQ(fw_check_ack(a.data(), c.length, &err), c.verdict) << c.name;
        if (c.verdict == fw_ack_verdict::plc_error) {
            EXPECT_EQ(err, 0x0A) << c.name;
        }
    }
    const bytes16 wire = {0x53, 0x35, 0x10, 0x01, 0x03, 0x06, 0x0F, 0x03, 0x00, 0xFF, 0x07, 0, 0, 0, 0, 0};
    bytes16 built{};
    fw_build_ack(built.data(), fw_op_fetch_ack, 0);
    EXPECT_EQ(built, wire);
}

}  // namespace
