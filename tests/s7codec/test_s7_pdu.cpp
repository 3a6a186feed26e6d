/*
 * Checks the S7 codec byte by byte: requests against whole hex dumps, answers against tables of
 * expected outcomes. The builders fill a caller's buffer and return the packet length, or 0 when
 * the request cannot be built. The answer tables mostly start from one good packet and alter one
 * field through with(), so a row's outcome traces back to that field; rows about missing bytes
 * spell out their own packet. The reference 2 put into the requests is the one an answer must
 * carry.
 */
#include <gtest/gtest.h>

#include "bytes.h"
#include "s7_pdu.h"

namespace {

// Takes the packet by value, so the shared constants stay unchanged and calls can be nested: 01 at
// 25 and E0 at 26 grant 0x01E0 = 480. The index is not checked, so it must lie inside the packet.
bytes_t with(bytes_t b, size_t at, uint8_t value)
{
    b[at] = value;
    return b;
}

// The builder call that yields n runs before this body copies out, so the bytes are already
// written. A builder returning 0 gives an empty result.
bytes_t built(size_t n, const uint8_t* out) { return bytes_t(out, out + n); }

TEST(S7Pdu, SetupRequest)
{
    uint8_t out[64];
    EXPECT_EQ(dump(built(s7_build_setup(out, 2, 480), out)),
              "03 00 00 19 02 F0 80 32 01 00 00 00 02 00 08 00 00 F0 00 00 01 00 01 01 E0");
    // The packet takes 25 bytes (0x19), so 24 is the largest buffer that must be refused.
    EXPECT_EQ(s7_build_setup(std::span<uint8_t>(out, 24), 2, 480), 0u);
}

TEST(S7Pdu, PduSizeToAskForOverATpdu)
{
    // The PDU travels behind 4 bytes of TPKT and 3 of COTP header, so the size asked for is the
    // smaller of wanted and tpdu - 7: 256 gives 249, 487 just holds 480, 486 gives 479.
    struct { uint32_t tpdu; uint16_t wanted, asked; } cases[] = {
        {256, 480, 249}, {128, 480, 121}, {1024, 480, 480}, {512, 480, 480},
        {487, 480, 480}, {486, 480, 479}, {4096, 480, 480}, {4096, 960, 960},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s7_setup_pdu_size(c.tpdu, c.wanted), c.asked) << c.tpdu;
}

// Setup answer granting 240 bytes.
const bytes_t setup_answer =
    hex("03 00 00 1B 02 F0 80 32 03 00 00 00 02 00 08 00 00 00 00 F0 00 00 01 00 01 00 F0");

TEST(S7Pdu, SetupAnswerTests)
{
    struct setup_case {
        const char* name;
        bytes_t packet;
        s7_outcome outcome;
        uint16_t granted;
    };
    // Offsets count from the start of the TPKT: the S7 header begins at 7, its error bytes are 17
    // and 18, the function is 19 and the granted size 25 and 26. A grant must lie between 60 and
    // the 480 passed in, hence the pairs 59/60 and 480/481. In the last row the TPKT length agrees
    // with the 25 bytes given, but the header announces 8 parameter bytes and only 6 came.
    const setup_case cases[] = {
        {"grants 240", setup_answer, s7_outcome::ok, 240},
        {"grants 60", with(setup_answer, 26, 60), s7_outcome::ok, 60},
        {"grants 480", with(with(setup_answer, 25, 1), 26, 0xE0), s7_outcome::ok, 480},
        {"grants 481", with(with(setup_answer, 25, 1), 26, 0xE1), s7_outcome::setup_pdu_too_large, 0},
        {"grants 50", with(setup_answer, 26, 50), s7_outcome::setup_pdu_too_small, 0},
        {"grants 59", with(setup_answer, 26, 59), s7_outcome::setup_pdu_too_small, 0},
        {"DT without EOT", with(setup_answer, 6, 0x00), s7_outcome::setup_not_s7, 0},
        {"not a DT", with(setup_answer, 5, 0xD0), s7_outcome::setup_not_s7, 0},
        {"protocol 0x31", with(setup_answer, 7, 0x31), s7_outcome::setup_not_s7, 0},
        {"error class", with(setup_answer, 17, 0x81), s7_outcome::setup_not_s7, 0},
        {"reference 3", with(setup_answer, 12, 3), s7_outcome::setup_wrong_header, 0},
        {"message type 1", with(setup_answer, 8, 1), s7_outcome::setup_wrong_header, 0},
        {"parameter length 7", with(setup_answer, 14, 7), s7_outcome::setup_wrong_header, 0},
        {"data length 1", with(setup_answer, 16, 1), s7_outcome::setup_wrong_header, 0},
        {"function F1", with(setup_answer, 19, 0xF1), s7_outcome::setup_wrong_function, 0},
        {"reserved byte set", with(setup_answer, 20, 1), s7_outcome::setup_wrong_function, 0},
        {"TPKT length not what came", with(setup_answer, 3, 0x1C), s7_outcome::setup_cut_short, 0},
        {"cut in the header", hex("03 00 00 0C 02 F0 80 32 03 00 00 00"), s7_outcome::setup_cut_short, 0},
        {"cut in the parameters",
         hex("03 00 00 19 02 F0 80 32 03 00 00 00 02 00 08 00 00 00 00 F0 00 00 01 00 01"),
         s7_outcome::setup_cut_short, 0},
    };
    for (const auto& c : cases) {
        uint16_t granted = 0;
        EXPECT_EQ(s7_check_setup_answer(c.packet, 2, 480, &granted), c.outcome) << c.name;
        if (c.outcome == s7_outcome::ok) {
            EXPECT_EQ(granted, c.granted) << c.name;
        }
    }
}

TEST(S7Pdu, ReadRequestOfTheFirstChunk)
{
    uint8_t out[64];
    EXPECT_EQ(dump(built(s7_build_read(out, 2, 10, 2, 222), out)),
              "03 00 00 1F 02 F0 80 32 01 00 00 00 02 00 0E 00 00 "
              "04 01 12 0A 10 02 00 DE 00 0A 84 00 00 10");
    // The start goes out as a bit address: 65533 * 8 = 524264 = 07 FF E8, which needs the third
    // address byte.
    EXPECT_EQ(dump(built(s7_build_read(out, 2, 60999, 65533, 1), out)),
              "03 00 00 1F 02 F0 80 32 01 00 00 00 02 00 0E 00 00 "
              "04 01 12 0A 10 02 00 01 EE 47 84 07 FF E8");
    // 2^21 * 8 is 2^24, one more than the 24-bit address can hold, so nothing is built.
    EXPECT_EQ(s7_build_read(out, 2, 1, 1u << 21, 1), 0u);
    EXPECT_EQ(s7_build_read(std::span<uint8_t>(out, 30), 2, 1, 0, 1), 0u);
}

TEST(S7Pdu, WriteRequestCarriesItsData)
{
    uint8_t out[64];
    // Three data bytes give a data length of 4 + 3 = 7, the item's own header included, while that
    // header states the size in bits: 3 * 8 = 0x18.
    EXPECT_EQ(dump(built(s7_build_write(out, 2, 5, 3, hex("11 22 33")), out)),
              "03 00 00 26 02 F0 80 32 01 00 00 00 02 00 0E 00 07 "
              "05 01 12 0A 10 02 00 03 00 05 84 00 00 18 00 04 00 18 11 22 33");
    EXPECT_EQ(s7_build_write(std::span<uint8_t>(out, 37), 2, 5, 3, hex("11 22 33")), 0u);
    // 8192 bytes are 65536 bits, one too many for the item's 16-bit length. The room exceeds the
    // 35 + 8192 bytes needed, so the refusal comes from the length and not from the buffer.
    std::vector<uint8_t> big(8192), room(8300);
    EXPECT_EQ(s7_build_write(room, 2, 5, 0, big), 0u);
}

TEST(S7Pdu, ClockSettingIsAWriteOfTenBytes)
{
    uint8_t out[64];
    const uint8_t clock[8] = {0x26, 0x12, 0x18, 0x19, 0x30, 0x00, 0x12, 0x36};
    // The builder appends 00 01 to the eight clock bytes, so the request names 10 bytes (00 0A)
    // and the item 80 bits (00 50).
    EXPECT_EQ(dump(built(s7_build_clock(out, 2, 7, 0, std::span<const uint8_t, 8>(clock)), out)),
              "03 00 00 2D 02 F0 80 32 01 00 00 00 02 00 0E 00 0E "
              "05 01 12 0A 10 02 00 0A 00 07 84 00 00 00 00 04 00 50 "
              "26 12 18 19 30 00 12 36 00 01");
}

// Read answer with 4 bytes of data.
const bytes_t read_answer =
    hex("03 00 00 1D 02 F0 80 32 03 00 00 00 02 00 02 00 08 00 00 04 01 FF 04 00 20 AA BB CC DD");

TEST(S7Pdu, ReadAnswerTests)
{
    struct read_case {
        const char* name;
        bytes_t packet;
        uint16_t asked;
        s7_outcome outcome;
        size_t count;
    };
    // Byte 21 is the item's return code, and 23 and 24 hold its length in bits. Fewer bytes than
    // asked are accepted, more are refused. Unlike in a setup answer, the EOT bit in byte 6 may be
    // missing, but TPDU number 1 is refused. The header's data length must match what the TPKT
    // leaves: 29 - 21 = 8, so both 7 and 9 fail.
    const read_case cases[] = {
        {"four bytes", read_answer, 4, s7_outcome::ok, 4},
        {"fewer than asked", read_answer, 222, s7_outcome::ok, 4},
        {"more than asked", read_answer, 3, s7_outcome::answer_data_beyond, 0},
        {"DT without EOT is accepted as the exchange accepts it", with(read_answer, 6, 0x00), 4,
         s7_outcome::ok, 4},
        {"beyond the DB", hex("03 00 00 19 02 F0 80 32 03 00 00 00 02 00 02 00 04 00 00 04 01 05 00 00 00"),
         4, s7_outcome::item_beyond_db, 0},
        {"no such DB", hex("03 00 00 19 02 F0 80 32 03 00 00 00 02 00 02 00 04 00 00 04 01 0A 00 00 00"),
         4, s7_outcome::item_no_such_db, 0},
        {"other item code", with(read_answer, 21, 0x03), 4, s7_outcome::item_error, 0},
        {"item code alone", hex("03 00 00 16 02 F0 80 32 03 00 00 00 02 00 02 00 01 00 00 04 01 0A"),
         4, s7_outcome::item_no_such_db, 0},
        {"success without data", hex("03 00 00 19 02 F0 80 32 03 00 00 00 02 00 02 00 04 00 00 04 01 FF 04 00 00"),
         4, s7_outcome::answer_no_data, 0},
        {"success with 1 data byte short of the item", hex("03 00 00 18 02 F0 80 32 03 00 00 00 02 00 02 00 03 00 00 04 01 FF 04 00"),
         4, s7_outcome::answer_lengths_disagree, 0},
        {"reference 3", with(read_answer, 12, 3), 4, s7_outcome::answer_wrong_header, 0},
        {"message type 2", with(read_answer, 8, 2), 4, s7_outcome::answer_wrong_header, 0},
        {"protocol 0x31", with(read_answer, 7, 0x31), 4, s7_outcome::answer_wrong_header, 0},
        {"parameter length 3", with(read_answer, 14, 3), 4, s7_outcome::answer_wrong_header, 0},
        {"error in the header", with(read_answer, 17, 0x85), 4, s7_outcome::answer_header_error, 0},
        {"write function", with(read_answer, 19, 0x05), 4, s7_outcome::answer_wrong_function, 0},
        {"two items", with(read_answer, 20, 0x02), 4, s7_outcome::answer_wrong_function, 0},
        {"DT TPDU number 1", with(read_answer, 6, 0x81), 4, s7_outcome::answer_not_dt, 0},
        {"not a DT", with(read_answer, 5, 0xF1), 4, s7_outcome::answer_not_dt, 0},
        {"data length beyond the TPKT", with(read_answer, 16, 9), 4, s7_outcome::answer_lengths_disagree, 0},
        {"data length short of the TPKT", with(read_answer, 16, 7), 4, s7_outcome::answer_lengths_disagree, 0},
        {"TPKT length not what came", with(read_answer, 3, 0x1E), 4, s7_outcome::answer_cut_short, 0},
        {"header cut short", hex("03 00 00 0F 02 F0 80 32 03 00 00 00 02 00 02"), 4,
         s7_outcome::answer_cut_short, 0},
        {"empty", bytes_t{}, 4, s7_outcome::answer_cut_short, 0},
    };
    for (const auto& c : cases) {
        std::span<const uint8_t> data;
        EXPECT_EQ(s7_check_read_answer(c.packet, 2, c.asked, &data), c.outcome) << c.name;
        if (c.outcome == s7_outcome::ok) {
            ASSERT_EQ(data.size(), c.count) << c.name;
            EXPECT_EQ(dump(bytes_t(data.begin(), data.end())), "AA BB CC DD") << c.name;
        }
    }
}

const bytes_t write_answer = hex("03 00 00 16 02 F0 80 32 03 00 00 00 02 00 02 00 01 00 00 05 01 FF");

TEST(S7Pdu, WriteAnswerTests)
{
    struct write_case {
        const char* name;
        bytes_t packet;
        s7_outcome outcome;
    };
    // A write answer holds one return code and no data, so its data length must be 1. The row with
    // 0 is a consistent 21-byte packet and still fails.
    const write_case cases[] = {
        {"done", write_answer, s7_outcome::ok},
        {"beyond the DB", with(write_answer, 21, 0x05), s7_outcome::item_beyond_db},
        {"no such DB", with(write_answer, 21, 0x0A), s7_outcome::item_no_such_db},
        {"access fault", with(write_answer, 21, 0x03), s7_outcome::item_error},
        {"read function", with(write_answer, 19, 0x04), s7_outcome::answer_wrong_function},
        {"reference 0", with(write_answer, 12, 0), s7_outcome::answer_wrong_header},
        {"data length 2", with(write_answer, 16, 2), s7_outcome::answer_lengths_disagree},
        {"data length 0", hex("03 00 00 15 02 F0 80 32 03 00 00 00 02 00 02 00 00 00 00 05 01"),
         s7_outcome::answer_lengths_disagree},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s7_check_write_answer(c.packet, 2), c.outcome) << c.name;
}

TEST(S7Pdu, HeaderFieldsAsTheConnectionKeepsThem)
{
    // The three calls share h, so the last checks show that a wrong protocol byte overwrites the
    // earlier values with 0, -1 and 0xFFFF. A nonzero header error also returns false, yet leaves
    // its number in h.error.
    s7_header_fields h;
    EXPECT_TRUE(s7_parse_header(read_answer, &h));
    EXPECT_EQ(h.type, 3);
    EXPECT_EQ(h.ref, 2);
    EXPECT_EQ(h.param_len, 2);
    EXPECT_EQ(h.data_len, 8);
    EXPECT_EQ(h.error, 0);
    EXPECT_FALSE(s7_parse_header(with(read_answer, 18, 4), &h));
    EXPECT_EQ(h.error, 4);
    EXPECT_FALSE(s7_parse_header(with(read_answer, 7, 0x33), &h));
    EXPECT_EQ(h.type, 0);
    EXPECT_EQ(h.ref, -1);
    EXPECT_EQ(h.error, 0xFFFF);
}

}  // namespace
