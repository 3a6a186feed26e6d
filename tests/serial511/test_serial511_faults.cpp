// qx511_server against a misbehaving PLC: every job ends with its code
// within its time limits and the next job starts on a clean line.
#include <algorithm>
#include <climits>
#include <unistd.h>

#include <cstring>

#include "as511_fixture.h"
#include "process_cpu.h"

namespace {

class As511Faults : public As511Test {};

TEST_F(As511Faults, BlockLengthCheckFailsOnTheSecondChunkAfter6Attempts)
{
    // 100 words reported: 100 - 5 < 64 + 36.
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:300:0x2000:100"}));
    const unsigned char h = open_handle();
    uint8_t data[200] = {};
    unsigned char st = 0, kst = 0;
    // The log already holds the server's start-up requests, so the test looks only at what follows
    // this count.
    const size_t before = plc_->requests().size();
    EXPECT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 100, no_km, no_km_bit, 0, 30, &st, &kst), -60);
    EXPECT_EQ(st, 255);
    EXPECT_EQ(kst, 12);
    auftr_block& b = block_of(h);
    EXPECT_EQ(b.n_recv, 6);      // the second chunk's attempts
    EXPECT_EQ(b.n_recv_err, 6);
    const auto req = requests_since(before);
    // Only the first chunk reaches the line as a memory read: its 64 words are within the limit of
    // 95. The second would end at 64 + 36 = 100 and fails the length check on each attempt.
    EXPECT_EQ(std::count_if(req.begin(), req.end(), [](const std::string& r) { return r.rfind("04 ", 0) == 0; }), 1);
    // Within the reported length the same block reads well.
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 95, no_km, no_km_bit, 0, 30, &st, &kst), 0);
    // 95 words are 190 bytes, exactly the limit of 100 - 5, so this also pins the check's upper
    // edge.
    for (int k = 0; k < 190; ++k) ASSERT_EQ(data[k], plc_pattern(10, k)) << k;
}

// One way to spoil an answer. The name becomes part of the test's name, and args are appended to
// the emulator's common options.
struct answer_fault {
    const char* name;
    std::vector<std::string> args;  // hit only reads in DB 11
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const answer_fault& c, std::ostream* os) { *os << c.name; }

class As511AnswerFaults : public As511Test, public ::testing::WithParamInterface<answer_fault> {};

TEST_P(As511AnswerFaults, FetchFailsWithItsCodeAndTheNextJobIsClean)
{
    // Two blocks on one emulator: DB 11 gets the spoilt answers while DB 10 stays healthy, so the
    // second fetch can succeed without a restart.
    std::vector<std::string> args = {"--cpu", "7", "--db", "10:100:0x2000", "--db", "11:100:0x2400", "--faulty-db", "11"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ASSERT_NO_FATAL_FAILURE(start(args));
    const unsigned char h = open_handle();
    uint8_t data[40] = {};
    unsigned char st = 0, kst = 0;
    EXPECT_EQ(qxm_fetch(0, h, data, 'D', 11, 0, 20, no_km, no_km_bit, 0, 40, &st, &kst), -60);
    EXPECT_EQ(st, 255);
    EXPECT_EQ(kst, 12);
    // Follows at once on the same handle. Bytes left over from the spoilt answer would be taken
    // for the start of this one and break the codes or the data.
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 20, no_km, no_km_bit, 0, 40, &st, &kst), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kst, 0);
    for (int k = 0; k < 40; ++k) ASSERT_EQ(data[k], plc_pattern(10, k)) << k;
}

// The last argument builds the test names from the case names, which therefore have to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, As511AnswerFaults,
    ::testing::Values(answer_fault{"cut_short", {"--cut", "3"}}, answer_fault{"one_byte_too_many", {"--extra", "1"}},
                      // Cut at 1024 characters; the rest is taken as the next answer.
                      answer_fault{"longer_than_1024", {"--extra", "1000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(As511Faults, DleNakOpensTheAnswers)
{
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:100:0x2000", "--dle-nak"}));
    const unsigned char h = open_handle();
    uint8_t data[20] = {};
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 10, 10, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    // The fetch starts at word 10, which is byte 20 of the block, so data[0] has to be (10 + 20) &
    // 0xFF = 30.
    for (int k = 0; k < 20; ++k) ASSERT_EQ(data[k], plc_pattern(10, 20 + k)) << k;
}

TEST_F(As511Faults, SilentPlcFailsFetchAndWriteOfADx)
{
    // start still succeeds on a silent line: the server comes up without a CPU code and reports
    // only the failed detection.
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--dx", "20:100:0x3000", "--silent"}));
    EXPECT_NE(server_->output().find("[13b] cannot detect S5 CPU Code"), std::string::npos) << server_->output();
    const unsigned char h = open_handle();
    uint8_t data[8] = {};
    unsigned char st = 0, kst = 0;
    EXPECT_EQ(qxm_fetch(0, h, data, 'X', 20, 0, 4, no_km, no_km_bit, 0, 30, &st, &kst), -60);
    EXPECT_EQ(st, 255);
    EXPECT_EQ(kst, 12);
    EXPECT_EQ(qxm_write(0, h, data, 'X', 20, 0, 4, no_km, no_km_bit, 0, 30, &st, &kst), -60);
    EXPECT_EQ(st, 255);
    // A failed write leaves 255 here, where the failed fetch above left 12.
    EXPECT_EQ(kst, 255);
    auftr_block& b = block_of(h);
    EXPECT_GE(b.n_send, 1);
    // With no answer at all each counted send is also a failed one, so the two counters have to
    // agree whatever the number of attempts.
    EXPECT_EQ(b.n_send, b.n_send_err);
}

TEST_F(As511Faults, RefusedConnectionSetUp)
{
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--dx", "20:100:0x3000", "--nak"}));
    const unsigned char h = open_handle();
    uint8_t data[8] = {};
    unsigned char st = 0, kst = 0;
    // A refusal ends in the same codes as silence: -60 and 12.
    EXPECT_EQ(qxm_fetch(0, h, data, 'X', 20, 0, 4, no_km, no_km_bit, 0, 30, &st, &kst), -60);
    EXPECT_EQ(kst, 12);
}

TEST_F(As511Faults, AVanishedPortIsWaitedOnNotSpunOn)
{
    // Has to be set before start, which reads it when it writes the port into the rc-file.
    port_by_link_ = true;
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--dx", "20:100:0x3000"}));
    const unsigned char h = open_handle();
    uint8_t data[8] = {};
    unsigned char st = 0, kst = 0;
    // Shows that the port worked before it is taken away, so the later failure comes from the loss
    // alone.
    ASSERT_EQ(qxm_fetch(0, h, data, 'X', 20, 0, 4, no_km, no_km_bit, 0, 30, &st, &kst), 0);
    // The far end goes: the port hangs up, and its reopen finds no device.
    ASSERT_EQ(unlink(dir_.file("plc-tty").c_str()), 0);
    // The link goes before the emulator stops; in the other order the server could reopen the port
    // through a link that still exists.
    plc_->stop();
    const int64_t cpu_before = process_cpu_ms(server_->pid());
    const int64_t wall_before = wall_ms();
    EXPECT_EQ(qxm_fetch(0, h, data, 'X', 20, 0, 4, no_km, no_km_bit, 0, 30, &st, &kst), -60);
    EXPECT_EQ(st, 255);
    EXPECT_EQ(kst, 12);
    const int64_t cpu = process_cpu_ms(server_->pid()) - cpu_before;
    const int64_t wall = wall_ms() - wall_before;
    // A negative reading would make the difference above meaningless, so it fails the test here.
    ASSERT_GE(cpu_before, 0);
    // A DX read tries for 2 s; a busy loop burns all of it.
    EXPECT_GE(wall, 1900);
    // Limits the CPU time to 30 % of the elapsed time: for 2000 ms of waiting, 20000 > 6000 would
    // fail a full spin, and anything below 600 ms passes.
    EXPECT_LT(cpu * 10, wall * 3) << cpu << " ms CPU in " << wall << " ms";
}

// A job written straight into the shared block, past the client library and its own checks. Start
// and count are in bytes here, while the library calls in these tests count words.
struct check_case {
    const char* name;
    int start_bytes;
    int count_bytes;
    int db;
    int code;
};

void PrintTo(const check_case& c, std::ostream* os) { *os << c.name; }

class As511JobChecks : public As511Test, public ::testing::WithParamInterface<check_case> {};

// Values a client scribbled into its block: refused before the line is used.
TEST_P(As511JobChecks, RefusedWithTheCheckCode)
{
    const check_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:100:0x2000"}));
    const unsigned char h = open_handle();
    auftr_block& b = block_of(h);
    const size_t before = plc_->requests().size();
    // retval is cleared first and command stored last: the command hands the job over, so the
    // parameters have to be in place by then, and an old retval would end the wait below too
    // early.
    shm_store(b.retval, int8_t{0});
    shm_store(b.block_typ, 'D');
    shm_store(b.db_nr, static_cast<uint16_t>(c.db));
    shm_store(b.start, c.start_bytes);
    shm_store(b.count, c.count_bytes);
    shm_store(b.command, uint8_t{1});
    ASSERT_TRUE(wait_until([&] { return shm_load(b.command) == 0 && shm_load(b.retval) != 0; }, 20000));
    EXPECT_EQ(shm_load(b.retval), c.code);
    EXPECT_EQ(shm_load(b.status), 0x80);
    // The refusal must come from the check alone, so the emulator may not have logged a single
    // request since the job was issued.
    EXPECT_TRUE(requests_since(before).empty());
}

// The cases also fix the order of the checks. 510 + 3600 = 4110 exceeds 4096 and gives -8. INT_MAX
// - 1 is even and far above 510 yet gives -8, not -6, and the odd INT_MAX gives -8, not -24, so
// the test of the sum goes first. Adding 2 to INT_MAX - 1 would overflow an int, so a plain int
// addition would not catch these.
INSTANTIATE_TEST_SUITE_P(
    Checks, As511JobChecks,
    ::testing::Values(check_case{"db_above_255", 0, 2, 256, -5}, check_case{"odd_start", 1, 2, 10, -24},
                      check_case{"start_above_510", 512, 2, 10, -6}, check_case{"negative_start", -2, 2, 10, -6},
                      check_case{"negative_count", 0, -2, 10, -7}, check_case{"beyond_4096", 510, 3600, 10, -8},
                      check_case{"start_near_int_max", INT_MAX - 1, 2, 10, -8},
                      check_case{"count_near_int_max", 510, INT_MAX - 1, 10, -8},
                      check_case{"both_int_max", INT_MAX, INT_MAX, 10, -8}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
