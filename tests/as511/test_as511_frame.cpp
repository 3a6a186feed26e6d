/*
 * Checks how as511_response turns characters from a PLC into one stored frame, with a scripted
 * line in place of the serial port and a fake clock in place of real time. Reading takes
 * characters off the front of the script and acknowledgements collect in line.written, so the two
 * together show where the reader stopped and what it answered. The table covers how frames open
 * and end; the single tests cover the waits, the cut at a full frame and the limit on dropping
 * characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as511_chars.h"
#include "as511_exchange.h"
#include "as511_frame.h"
#include "fake_lines.h"

namespace {

constexpr int STX = AS511_STX, ETX = AS511_ETX, DLE = AS511_DLE, NAK = AS511_NAK;

struct frame_case {
    const char* name;
    std::vector<int> line;        // what the PLC sends, TIMEOUT for silence
    int result;                   // as511_response
    std::vector<uint8_t> data;    // stored frame
    int acks;                     // DLE ACKs we send
    size_t left;                  // characters not read
};

void PrintTo(const frame_case& c, std::ostream* os) { *os << c.name; }

class FrameAssembly : public testing::TestWithParam<frame_case> {};

TEST_P(FrameAssembly, GivesTheAnswerAndItsAcknowledgements)
{
    const frame_case& c = GetParam();
    fake_clock time;
    // The line gets its own copy of the characters, because reading empties the script and the
    // case is const.
    scripted_line line{&time, {c.line.begin(), c.line.end()}};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());

    EXPECT_EQ(as511_response(&s), c.result);
    // A failed answer has no frame to compare; it is judged by its result, its acknowledgements
    // and the characters left.
    if (c.result > 0) {
        EXPECT_EQ(std::vector<uint8_t>(s.frame.data, s.frame.data + s.frame.length), c.data);
    }
    // An acknowledgement is two characters, DLE and ACK, so a case with 2 acks must have written
    // 4.
    EXPECT_EQ(line.written.size(), size_t(2 * c.acks));
    for (size_t i = 0; i + 1 < line.written.size(); i += 2) {
        EXPECT_EQ(line.written[i], AS511_DLE);
        EXPECT_EQ(line.written[i + 1], AS511_ACK);
    }
    EXPECT_EQ(line.script.size(), c.left);
}

// An opening STX is acknowledged and so is the end of the frame, which makes 2; an answer opening
// with DLE NAK gets only the one at its end. In any_dle_pair_ends the pair DLE 'q' closes the
// frame, so 'r' stays unread.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameAssembly,
    testing::Values(
        frame_case{"stx_frame", {STX, 'a', 'b', DLE, ETX}, 2, {'a', 'b'}, 2, 0},
        frame_case{"dle_nak_starts_an_answer", {DLE, NAK, 0x16, DLE, ETX}, 1, {0x16}, 1, 0},
        frame_case{"doubled_dle_is_one", {STX, DLE, DLE, 'x', DLE, ETX}, 2, {DLE, 'x'}, 2, 0},
        frame_case{"any_dle_pair_ends", {STX, 'x', DLE, 'q', 'r'}, 1, {'x'}, 2, 1},
        frame_case{"timeout_ends", {STX, 'x', TIMEOUT, 'r'}, 1, {'x'}, 2, 1},
        frame_case{"dle_then_timeout_ends", {STX, 'x', DLE, TIMEOUT}, 1, {'x'}, 2, 0},
        frame_case{"empty_frame_fails", {STX, DLE, ETX}, -1, {}, 2, 0},
        frame_case{"dle_without_nak_fails", {DLE, 'x', 'y'}, -1, {}, 0, 1},
        frame_case{"garbage_is_dropped", {'x', 'y', 'z', TIMEOUT, 'r'}, -1, {}, 0, 1},
        frame_case{"silence_fails", {}, -1, {}, 0, 0}),
    [](const testing::TestParamInfo<frame_case>& i) { return std::string(i.param.name); });

TEST(FrameAssemblyWaits, FirstCharacter2000MsThen220Ms)
{
    fake_clock time;
    scripted_line line{&time, {}};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    EXPECT_EQ(as511_response(&s), -1);  // silence, then one more drop attempt
    EXPECT_EQ(time.now, 2000 + 220);

    time.now = 0;
    line.script = {STX, 'a'};
    EXPECT_EQ(as511_response(&s), 1);
    EXPECT_EQ(time.now, 220);
}

TEST(FrameAssemblyCut, At1024CharactersTheRestIsTheNextAnswer)
{
    std::deque<int> script = {STX};
    for (int i = 0; i < 1100; ++i) script.push_back(i == 1023 ? DLE : 'A' + i % 26);
    // With STX at index 0, payload character 1023 sits at index 1024; the insert there turns it
    // into a pair that must be stored as one DLE.
    script.insert(script.begin() + 1024, DLE);  // the 1024th character is a doubled DLE
    script.push_back(DLE);
    script.push_back(ETX);
    fake_clock time;
    scripted_line line{&time, script};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());

    EXPECT_EQ(as511_response(&s), AS511_FRAME_MAX);
    EXPECT_EQ(s.frame.data[1023], AS511_DLE);
    EXPECT_EQ(s.frame.data[1022], 'A' + 1022 % 26);
    // The 76 payload characters past the cut and the closing DLE ETX are still on the line.
    EXPECT_EQ(line.script.size(), size_t(1100 - 1024 + 2));
    EXPECT_EQ(line.written.size(), 4u);  // after STX and after the cut

    // The rest opens with no STX: the next answer drops it and fails.
    EXPECT_EQ(as511_response(&s), -1);
    EXPECT_TRUE(line.script.empty());
}

TEST(FrameAssemblyDrain, ALineThatNeverFallsSilentGivesUp)
{
    std::deque<int> script(3 * AS511_DRAIN_MAX, 'x');
    fake_clock time;
    scripted_line line{&time, script};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    EXPECT_EQ(as511_response(&s), -1);
    EXPECT_EQ(line.script.size(), size_t(2 * AS511_DRAIN_MAX - 1));  // the first, then 2048 dropped
}

}  // namespace
