// The codec against the emulator through a real pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "result_codes.h"
#include "as511_job.h"
#include "as511_plc_model.h"
#include "pty_line.h"

namespace {

using bytes = std::vector<uint8_t>;

// The bytes a fetch must return from a block nobody has written to; start is a byte offset, as in
// the job parameters.
bytes pattern(int db, int start, int count)
{
    bytes b;
    for (int i = 0; i < count; ++i) b.push_back(as511_plc_model::pattern(db, start + i));
    return b;
}

// Ties one emulator process, the pty to it and a session together. Members are built in the order
// they are declared, so plc has to stay ahead of port, which opens the slave name plc supplies; on
// the way out the port goes first. The clock is the real one, so waits here take real time.
struct link_under_test {
    explicit link_under_test(const std::vector<std::string>& args) : plc(args), port(plc.slave())
    {
        as511_session_init(&s, port.line(), {nullptr, as511_steady_now_ms});
    }
    as511_job_outcome fetch(char typ, int db, int start, int count, bytes* out)
    {
        out->assign(size_t(count), 0xEE);
        return job_fetch_as511(&s, {typ, db, start, count, true}, out->data(), out->size(), {});
    }
    plc_emulator plc;
    pty_line port;
    as511_session s{};
};

struct pty_case {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const pty_case& c, std::ostream* os) { *os << c.name; }

class As511OnAPty : public testing::TestWithParam<pty_case> {};

// Reads bytes 20 to 39, which are words 10 to 19, then writes 200 bytes from offset 100 and reads
// them back. The write and the second read take two chunks each, 128 and 72 bytes.
TEST_P(As511OnAPty, FetchesWords10To19AndWritesTwoChunksBack)
{
    std::vector<std::string> args = {"--db", "10:300:0x2000", "--log"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    link_under_test link(args);
    ASSERT_FALSE(link.plc.slave().empty());
    ASSERT_TRUE(link.port.is_open());

    bytes got;
    ASSERT_EQ(link.fetch('D', 10, 20, 20, &got).code, 0);
    EXPECT_EQ(got, pattern(10, 20, 20));

    bytes data(200);
    // The values run from 0x0E to 0x12, so every fifth byte is 0x10 and has to be doubled on the
    // line.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x0E + i % 5);  // with DLEs
    const as511_job_outcome w =
        job_write_as511(&link.s, {'D', 10, 100, 200, true}, data.data(), data.size(), {});
    EXPECT_EQ(w.code, 0);
    ASSERT_EQ(link.fetch('D', 10, 100, 200, &got).code, 0);
    EXPECT_EQ(got, data);

    // Within its second the cache spared the parameter requests: one of
    // each, then only the memory reads and writes.
    const std::vector<std::string> log = link.plc.lines(7, 5000);
    // Seven lines are one system request, one block request, one memory read for the first fetch,
    // two writes, and two reads for the second fetch.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0], "request 18");
    EXPECT_EQ(log[1], "request 1a 01 0a");
    for (size_t i = 2; i < log.size(); ++i) EXPECT_NE(log[i].substr(0, 11), "request 1a ") << log[i];
    EXPECT_EQ(std::count(log.begin(), log.end(), "request 18"), 1);
}

// The CPU codes cover the four address forms: 16-bit and 32-bit addresses, each counted in bytes
// or in words. The last case repeats CPU 7 with answers that open with DLE NAK.
INSTANTIATE_TEST_SUITE_P(
    Plcs, As511OnAPty,
    testing::Values(pty_case{"cpu7", {"--cpu", "7"}}, pty_case{"cpu5", {"--cpu", "5"}},
                    pty_case{"cpu8", {"--cpu", "8"}}, pty_case{"cpu3", {"--cpu", "3"}},
                    pty_case{"dle_nak_answers", {"--cpu", "7", "--dle-nak"}}),
    [](const testing::TestParamInfo<pty_case>& i) { return std::string(i.param.name); });

struct pty_fault {
    const char* name;
    std::vector<std::string> args;
    char block_typ;
    // Shortest time the job may take, which shows that a wait really ran out: 2000 ms for a first
    // character, 220 ms for a following one. 0 sets no lower bound.
    int64_t at_least_ms;
};

void PrintTo(const pty_fault& c, std::ostream* os) { *os << c.name; }

class As511FaultsOnAPty : public testing::TestWithParam<pty_fault> {};

TEST_P(As511FaultsOnAPty, EndTheJobWithMinus60WithinTheTimeLimit)
{
    const pty_fault& c = GetParam();
    std::vector<std::string> args = {"--db", "10:100:0x2000", "--dx", "10:100:0x3000"};
    // The case's options go after the test's own, so wrong_block_length names DB 10 a second time,
    // behind the plain entry.
    args.insert(args.end(), c.args.begin(), c.args.end());
    link_under_test link(args);
    ASSERT_FALSE(link.plc.slave().empty());
    bytes got;
    const int64_t t0 = as511_steady_now_ms(nullptr);
    const as511_job_outcome o = link.fetch(c.block_typ, 10, 0, 20, &got);
    const int64_t took = as511_steady_now_ms(nullptr) - t0;
    EXPECT_EQ(o.code, RET_SERIAL_PROTOCOL);
    EXPECT_EQ(uint8_t(o.status), 255);
    EXPECT_EQ(o.kstatus, 12);
    EXPECT_GE(took, c.at_least_ms);
    // The 12 s limit with 5 s on top, for the attempt still running when it expires and for the
    // host's own delays.
    EXPECT_LT(took, 12000 + 5000);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, As511FaultsOnAPty,
    testing::Values(pty_fault{"silence_dx", {"--silent"}, 'X', 2000},
                    pty_fault{"nak", {"--nak"}, 'X', 0},
                    pty_fault{"cut_short", {"--cut", "3"}, 'D', 0},
                    pty_fault{"cut_without_end", {"--cut", "3", "--no-end"}, 'D', 220},
                    pty_fault{"beyond_1024", {"--extra", "1100"}, 'D', 0},
                    pty_fault{"wrong_block_length", {"--db", "10:100:0x2000:10"}, 'D', 0}),
    [](const testing::TestParamInfo<pty_fault>& i) { return std::string(i.param.name); });

struct recovery_case {
    const char* name;
    std::vector<std::string> fault;
};

void PrintTo(const recovery_case& c, std::ostream* os) { *os << c.name; }

// Only DB 11 is faulty, so one emulator gives a failing job and then a good one over the same
// session. The failure leaves resync set; the next job has to get rid of what remains of the bad
// answer before its own requests, or it would read those characters as its reply, and it clears
// the flag.
class As511RecoveryOnAPty : public testing::TestWithParam<recovery_case> {};

TEST_P(As511RecoveryOnAPty, TheJobAfterAFailedOneStartsOnACleanLine)
{
    std::vector<std::string> args = {"--cpu", "7", "--db", "10:100:0x2000", "--db", "11:100:0x2400",
                                     "--faulty-db", "11"};
    args.insert(args.end(), GetParam().fault.begin(), GetParam().fault.end());
    link_under_test link(args);
    ASSERT_FALSE(link.plc.slave().empty());
    bytes got;
    EXPECT_EQ(link.fetch('D', 11, 0, 20, &got).code, RET_SERIAL_PROTOCOL);
    EXPECT_TRUE(link.s.resync);
    // Stops the test on failure, because the buffer would then not hold an answer worth comparing.
    ASSERT_EQ(link.fetch('D', 10, 0, 20, &got).code, 0);
    EXPECT_EQ(got, pattern(10, 0, 20));
    EXPECT_FALSE(link.s.resync);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, As511RecoveryOnAPty,
    testing::Values(recovery_case{"overlong_beyond_1024", {"--extra", "1100"}},
                    recovery_case{"overlong", {"--extra", "2"}},
                    recovery_case{"cut_short", {"--cut", "2"}},
                    recovery_case{"cut_without_end", {"--cut", "2", "--no-end"}}),
    [](const testing::TestParamInfo<recovery_case>& i) { return std::string(i.param.name); });

}  // namespace
