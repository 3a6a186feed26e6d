// The exchanges byte by byte against a scripted PLC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as511_chars.h"
#include "as511_exchange.h"
#include "as511_words.h"
#include "fake_lines.h"

namespace {

using bytes = std::vector<uint8_t>;
constexpr int STX = AS511_STX, ETX = AS511_ETX, DLE = AS511_DLE, ACK = AS511_ACK, NAK = AS511_NAK;

void add(std::deque<int>& d, std::initializer_list<int> b) { d.insert(d.end(), b); }

// A PLC that accepts the function code, acknowledges the request, sends
// body as its answer and then the closing frame.
std::deque<int> plc_answers(const bytes& body, bool dle_nak_first = false)
{
    std::deque<int> d;
    add(d, {DLE, ACK});
    if (dle_nak_first)
        add(d, {DLE, NAK, 0x16, DLE, ETX});
    else
        add(d, {STX, 0x16, DLE, ETX});
    add(d, {DLE, ACK, STX});
    for (uint8_t b : body) {
        d.push_back(b);
        // A DLE inside the data is sent twice, because a single one would announce a control
        // character. The reader has to drop the second one.
        if (b == DLE) d.push_back(b);
    }
    add(d, {DLE, ETX, STX, 0x12, DLE, ETX});
    return d;
}

// lead is the number of bytes the answer carries before the data; read_db_words must leave them
// out of the result.
struct worked_example {
    const char* name;
    int cpu;
    bytes request;  // what follows the function code
    int lead;
};

// GoogleTest finds this function by its name and prints the case's name instead of the raw bytes.
void PrintTo(const worked_example& c, std::ostream* os) { *os << c.name; }

class WordReadOnTheWire : public testing::TestWithParam<worked_example> {};

TEST_P(WordReadOnTheWire, Words10To19OfADbAt0x2000)
{
    const worked_example& c = GetParam();
    bytes body(size_t(c.lead), 0x00);
    // The values run from 0x0A to 0x1D and so include 0x10, which the script doubles.
    for (int i = 0; i < 20; ++i) body.push_back(uint8_t(0x0A + i));  // holds a DLE
    fake_clock time;
    scripted_line line{&time, plc_answers(body)};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    // CPU code and block entry are put into the cache beforehand, so the read needs just the one
    // exchange that the script holds.
    as511_cache_take_cpu(&s.cache, c.cpu);
    *as511_cache_block(&s.cache, as511_area::db, 10) = {0x2000, 100};

    uint8_t dest[20] = {};
    // Ten words of two bytes make the 20 bytes.
    ASSERT_EQ(read_db_words(&s, dest, 10, 10, 10), 20);
    EXPECT_EQ(bytes(dest, dest + 20), bytes(body.begin() + c.lead, body.end()));

    bytes expected = {0x02, 0x04, 0x10, 0x06, 0x10, 0x06};  // set-up, function, 0x16 frame
    expected.insert(expected.end(), c.request.begin(), c.request.end());
    expected.insert(expected.end(), {0x10, 0x06, 0x10, 0x06, 0x10, 0x06, 0x10, 0x06});
    EXPECT_EQ(line.written, expected);
    EXPECT_TRUE(line.script.empty());
    EXPECT_EQ(s.counters.reads, 1u);
    EXPECT_EQ(s.counters.read_failures, 0u);
}

// Both requests name the first and last address of words 10 to 19. With word addresses that is
// 0x2000 + 10 = 0x200A to 0x2000 + 19 = 0x2013. With 32-bit byte addresses the block starts at
// 0x2000 * 16 = 0x20000, so the range is 0x20014 to 0x20027, the second byte of word 19. DLE and
// 0x04 close each request.
INSTANTIATE_TEST_SUITE_P(
    CpuCodes, WordReadOnTheWire,
    testing::Values(
        worked_example{"cpu7_word_addresses", 7, {0x20, 0x0A, 0x20, 0x13, 0x10, 0x04}, 5},
        worked_example{"cpu5_32_bit", 5,
                       {0x00, 0x02, 0x00, 0x14, 0x00, 0x02, 0x00, 0x27, 0x10, 0x04}, 9}),
    [](const testing::TestParamInfo<worked_example>& i) { return std::string(i.param.name); });

TEST(FunctionAnswer, DleNakOpensTheAnswerWithoutOurAck)
{
    fake_clock time;
    scripted_line line{&time, plc_answers(bytes(13, 0), true)};
    // Ten script entries come before the body here: two for the first DLE ACK, five for the DLE
    // NAK frame and three for DLE ACK STX. Index 11 is thus body byte 1, the high byte of the
    // address.
    line.script[11] = 0x20;  // block address 0x2000: body byte 1
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    as511_block_entry e{};
    ASSERT_GE(hole_bausteinparameter(&s, AS511_TYPE_DB, 10, &e), 0);
    EXPECT_EQ(e.address, 0x2000);
    const bytes expected = {0x02, 0x1A, 0x10, 0x06,  // no DLE ACK before the 0x16
                            0x01, 0x0A, 0x10, 0x04, 0x10, 0x06, 0x10, 0x06, 0x10, 0x06, 0x10, 0x06};
    EXPECT_EQ(line.written, expected);
}

TEST(SystemParameters, TakeTheCpuCodeFromByte40)
{
    bytes body(45, 0);
    // 0x35 has to come out as CPU code 5, which in turn selects 32-bit addressing.
    body[40] = 0x35;
    fake_clock time;
    scripted_line line{&time, plc_answers(body)};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    EXPECT_GE(read_system_parameters(&s), 0);
    EXPECT_TRUE(s.cache.valid);
    EXPECT_EQ(s.cache.cpu_code, 5);
    EXPECT_TRUE(s.cache.addressing.addr32);
    // The clock has not moved, so the cache is still valid and the second call must not send a
    // byte.
    const size_t sent = line.written.size();
    EXPECT_EQ(read_system_parameters(&s), 0);  // cached: nothing on the line
    EXPECT_EQ(line.written.size(), sent);
}

TEST(SystemParameters, AnUnusableAnswerLeavesThemNotValid)
{
    fake_clock time;
    // All zero, and one byte shorter than the answer accepted in the test above.
    scripted_line line{&time, plc_answers(bytes(44, 0))};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    EXPECT_EQ(read_system_parameters(&s), 0);
    EXPECT_FALSE(s.cache.valid);
}

TEST(ConnectionSetup, WithoutDleAckRestartsThePort)
{
    fake_clock time;
    scripted_line line{&time, {DLE, NAK}};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    EXPECT_EQ(as511_connect(&s), 1);
    EXPECT_EQ(line.restarts, 1);
    // The same session must be able to connect after the failure, without another restart.
    line.script = {DLE, ACK};
    EXPECT_EQ(as511_connect(&s), 0);
    EXPECT_EQ(line.restarts, 1);
}

TEST(MemoryWrite, SendsStartAndDataAndTakesTheClosingFrame)
{
    fake_clock time;
    // The script holds no data: the PLC acknowledges, sends its 0x16 frame, acknowledges again and
    // closes with the 0x12 frame.
    std::deque<int> d = {DLE, ACK, STX, 0x16, DLE, ETX, DLE, ACK, STX, 0x12, DLE, ETX};
    scripted_line line{&time, d};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    as511_cache_take_cpu(&s.cache, 3);
    const uint8_t data[] = {0x10, 0x01};
    EXPECT_EQ(memory_write(&s, 0x2000, data, 2), 1);
    // The address goes out high byte first, and the data byte 0x10 appears twice because it equals
    // DLE.
    const bytes expected = {0x02, 0x03, 0x10, 0x06, 0x10, 0x06, 0x20, 0x00, 0x10,
                            0x10, 0x01, 0x10, 0x04, 0x10, 0x06, 0x10, 0x06};
    EXPECT_EQ(line.written, expected);
}

TEST(MemoryRead, RefusesRangesBeyond1024AddressesWithoutTheLine)
{
    fake_clock time;
    scripted_line line{&time, {}};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    as511_cache_take_cpu(&s.cache, 3);
    // Large enough for the first two calls, so that the range alone is the reason for refusal: one
    // is too long, the other ends before it starts. The third has a valid range but a buffer of
    // only 4 bytes.
    uint8_t dest[4096];
    EXPECT_EQ(hole_von_agspeicher(&s, 0x1000, 0x1000 + 1025, dest, sizeof dest), -1);
    EXPECT_EQ(hole_von_agspeicher(&s, 0x1001, 0x1000, dest, sizeof dest), -1);
    EXPECT_EQ(hole_von_agspeicher(&s, 0x1000, 0x1010, dest, 4), -1);
    EXPECT_TRUE(line.written.empty());
}

}  // namespace
