// 3964R framing and RK 512 telegrams, byte by byte.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "frame3964.h"
#include "result_codes.h"
#include "rk512_telegrams.h"
#include "serial_job_limits.h"
#include "printed_name.h"

namespace {

// A refused frame comes back as the single byte EE, which no good frame can equal: each ends in
// DLE ETX and so has at least two bytes.
std::vector<uint8_t> build(const std::vector<uint8_t>& t, bool bcc)
{
    std::vector<uint8_t> out(frame_max);
    int n = frame_build(t.data(), static_cast<int>(t.size()), bcc, out.data(), frame_max);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return n < 0 ? std::vector<uint8_t>{0xEE} : out;
}

}  // namespace

TEST(Frame3964, BccOfTheWorkedExample)
{
    const std::vector<uint8_t> t = {0x00, 0x00, 0x41, 0x44};
    // The check covers the closing DLE ETX as well: 00 ^ 00 ^ 41 ^ 44 = 05, ^ 10 = 15, ^ 03 = 16.
    EXPECT_EQ(frame_bcc(t.data(), 4), 0x16);
    EXPECT_EQ(build(t, true), (std::vector<uint8_t>{0x00, 0x00, 0x41, 0x44, 0x10, 0x03, 0x16}));
    EXPECT_EQ(build(t, false), (std::vector<uint8_t>{0x00, 0x00, 0x41, 0x44, 0x10, 0x03}));
}

TEST(Frame3964, DleDoubledAndBccOverTheWireBytes)
{
    const std::vector<uint8_t> t = {0x10, 0x05, 0x10};
    const std::vector<uint8_t> b = build(t, true);
    // Three bytes, two of them DLE, become 5 on the wire; DLE ETX and the BCC make 8.
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 7),
              (std::vector<uint8_t>{0x10, 0x10, 0x05, 0x10, 0x10, 0x10, 0x03}));
    uint8_t x = 0;
    for (size_t k = 0; k < 7; ++k) x ^= b[k];
    EXPECT_EQ(b[7], x);
}

TEST(Frame3964, StuffedLengthLimit)
{
    // The limit applies to the stuffed frame with its 3 closing bytes: 1997 + 3 = 2000 fits, 1998
    // + 3 does not. Each 0x10 counts twice, so 998 of them need 1999 bytes and 1000 need 2003.
    struct {
        int n;
        uint8_t fill;
        bool fits;
    } cases[] = {{1997, 0x00, true}, {1998, 0x00, false}, {1000, 0x10, false}, {998, 0x10, true}};
    for (const auto& c : cases) {
        std::vector<uint8_t> t(static_cast<size_t>(c.n), c.fill);
        std::vector<uint8_t> out(frame_max);
        int len = frame_build(t.data(), c.n, true, out.data(), frame_max);
        EXPECT_EQ(len >= 0, c.fits) << c.n;
        if (c.fits) {
            EXPECT_EQ(len, frame_stuffed_length(t.data(), c.n));
        }
    }
}

TEST(Frame3964, ReceiverTakesDoubledDleEndsAtDleEtxAndDropsDleOther)
{
    uint8_t buf[8];
    frame_receiver rx(buf, sizeof buf);
    // 10 10 yields one 10, and the pair 10 41 is dropped, which leaves 01 10 02. The check still
    // runs over all eight received bytes, the dropped pair and the ending included.
    const uint8_t in[] = {0x01, 0x10, 0x10, 0x10, 0x41, 0x02, 0x10, 0x03};
    frame_step s = frame_step::more;
    for (uint8_t c : in) s = rx.take(c);
    EXPECT_EQ(s, frame_step::ended);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + rx.len), (std::vector<uint8_t>{0x01, 0x10, 0x02}));
    uint8_t x = 0;
    for (uint8_t c : in) x ^= c;
    EXPECT_EQ(rx.check, x);
}

TEST(Frame3964, ReceiverOverflowsOneBytePastCapacity)
{
    uint8_t buf[600];
    frame_receiver rx(buf, sizeof buf);
    for (int k = 0; k < 600; ++k) ASSERT_EQ(rx.take(0x00), frame_step::more);
    // A full buffer is no error in itself; the next byte is, and len stays at the capacity.
    EXPECT_EQ(rx.take(0x00), frame_step::overflow);
    EXPECT_EQ(rx.len, 600);
}

TEST(Rk512, CommandContinuationAndCpuSelect)
{
    uint8_t t[rk512_cpu_select_size];
    // Start and count are given in bytes but sent in words: 20 becomes 0A and 300 becomes 00 96.
    rk512_command(t, {'E', 'D', 10, 20, 300, 255, 15, 0});
    EXPECT_EQ(std::vector<uint8_t>(t, t + 10),
              (std::vector<uint8_t>{0x00, 0x00, 0x45, 0x44, 0x0A, 0x0A, 0x00, 0x96, 0xFF, 0x0F}));
    // Only the low byte FF of 0x1FF is sent; 510 / 2 is FF and 3586 / 2 is 07 01. The last byte
    // packs the final argument 2 into its high half and the 3 before it into its low half.
    rk512_command(t, {'A', 'X', 0x1FF, 510, 4096 - 510, 7, 3, 2});
    EXPECT_EQ(std::vector<uint8_t>(t, t + 10),
              (std::vector<uint8_t>{0x00, 0x00, 0x41, 0x58, 0xFF, 0xFF, 0x07, 0x01, 0x07, 0x23}));
    rk512_continuation(t, 'E', 'D');
    EXPECT_EQ(std::vector<uint8_t>(t, t + 4), (std::vector<uint8_t>{0xFF, 0x00, 0x45, 0x44}));
    // The result has the layout of an 'A' 'D' command for one word at word 3 of DB 0, with the
    // number 5 following as that word.
    rk512_cpu_select(t, 5);
    EXPECT_EQ(std::vector<uint8_t>(t, t + 12),
              (std::vector<uint8_t>{0x00, 0x00, 0x41, 0x44, 0x00, 0x03, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x05}));
}

TEST(Rk512, ReactionChecks)
{
    using V = rk512_verdict;
    // For a fetch, an error number in byte 3 decides the verdict whether or not data follows.
    // Without one, 4 header bytes plus chunk data bytes are expected, and a reaction with no data
    // is wrong even for a chunk of 0. An error number asks for a resync after a write but not
    // after a fetch.
    struct {
        const char* name;
        std::vector<uint8_t> r;
        int chunk;    // fetch chunk, or -1 first write telegram, -2 continuation
        V::kind_t kind;
        uint8_t error;
        bool resync;
    } cases[] = {
        {"fetch data", {0, 0, 0, 0, 9, 9}, 2, V::data, 0, false},
        {"fetch error number", {0, 0, 0, 0x0A}, 2, V::plc_error, 0x0A, false},
        {"fetch no data", {0, 0, 0, 0}, 2, V::wrong, 0x34, false},
        {"fetch of 0 words", {0, 0, 0, 0}, 0, V::wrong, 0x34, false},
        {"fetch too long", {0, 0, 0, 0, 9, 9, 9}, 2, V::wrong, 0x34, true},
        {"fetch bytes 1 and 2", {0, 1, 0, 0, 9, 9}, 2, V::wrong, 0x34, true},
        {"fetch empty", {}, 2, V::wrong, 0x34, true},
        {"fetch error with data", {0, 0, 0, 0x0C, 9, 9}, 2, V::plc_error, 0x0C, false},
        {"write ok", {0, 0, 0, 0}, -1, V::data, 0, false},
        {"continuation ok", {0xFF, 0, 0, 0}, -2, V::data, 0, false},
        {"write wrong kind", {0xFF, 0, 0, 0}, -1, V::wrong, 0x36, true},
        {"write too long", {0, 0, 0, 0, 0}, -1, V::wrong, 0x34, true},
        {"write too short", {0, 0}, -1, V::wrong, 0x36, true},
        {"write three bytes", {0, 0, 0}, -1, V::wrong, 0x34, true},
        {"write error number", {0, 0, 0, 0x12}, -1, V::plc_error, 0x12, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> r = c.r;
        r.resize(r.size() + 8, 0xEE);  // what lies beyond the telegram must not count
        const int len = static_cast<int>(c.r.size());
        // Both negative values go to the write check; -1 expects 00 as the first byte, -2 expects
        // FF.
        const V v = c.chunk >= 0 ? rk512_check_fetch_reaction(r.data(), len, c.chunk)
                                 : rk512_check_write_reaction(r.data(), len, c.chunk == -1);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        EXPECT_EQ(v.error, c.error) << c.name;
        EXPECT_EQ(v.resync, c.resync) << c.name;
    }
    const uint8_t ok[] = {0xFF, 0, 0, 0};
    const uint8_t bad[] = {0x00, 0, 0, 1};
    // FF as the first byte passes here, although the write check rejects it for a first telegram.
    // All 4 bytes must be there.
    EXPECT_TRUE(rk512_select_reaction_ok(ok, 4));
    EXPECT_FALSE(rk512_select_reaction_ok(bad, 4));
    EXPECT_FALSE(rk512_select_reaction_ok(ok, 3));
}

namespace {

// The fields are 64 bits wide, so sums such as INT_MAX - 1 + 2, which overflow 32 bits, stay
// exact.
struct limits_case {
    int64_t db, start, count;
    int code;
};

// gtest finds this overload through the argument's namespace, so it has to stay beside
// limits_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const limits_case& c, std::ostream* os)
{
    *os << "db" << c.db << "_start" << c.start << "_count" << c.count;
}

class SerialJobLimitsTable : public testing::TestWithParam<limits_case> {};

// When several rules are broken, the code of the last failing check is reported: start 3 with
// count 5 gives the odd length, not the odd address, and INT_MIN twice gives the count, not the
// start. Reordering the checks would change these codes.
TEST_P(SerialJobLimitsTable, LaterChecksWin)
{
    const limits_case& c = GetParam();
    EXPECT_EQ(serial_job_limits(c.db, c.start, c.count), c.code);
}

// Start may reach 510 and start + count may reach 4096: 510 + 3586 passes, 2 + 4096 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialJobLimitsTable,
    testing::Values(limits_case{10, 20, 300, 0}, limits_case{256, 0, 2, RET_BAD_DB},
                    limits_case{1, 3, 2, RET_ODD_ADDRESS}, limits_case{1, 3, 5, RET_ODD_LENGTH},
                    limits_case{1, 512, 2, RET_BAD_START}, limits_case{1, 0, 4098, RET_BEYOND_DB},
                    limits_case{1, 2, 4096, RET_BEYOND_DB}, limits_case{1, 510, 3586, 0},
                    limits_case{1, -2, 2, RET_BAD_START}, limits_case{1, 0, -2, RET_BAD_COUNT},
                    // What a client can scribble into its block's 32-bit fields.
                    limits_case{1, INT_MAX - 1, 2, RET_BEYOND_DB}, limits_case{1, 510, INT_MAX - 1, RET_BEYOND_DB},
                    limits_case{1, INT_MAX, INT_MAX, RET_BEYOND_DB}, limits_case{1, INT_MIN, INT_MIN, RET_BAD_COUNT},
                    limits_case{65535, 0, 2, RET_BAD_DB}), printed_name());

}  // namespace
