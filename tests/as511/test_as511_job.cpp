// Job-level fetch and write against the PLC model behind a fake line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "result_codes.h"
#include "as511_job.h"
#include "as511_words.h"
#include "fake_lines.h"

namespace {

using bytes = std::vector<uint8_t>;

// Collects the counter snapshots a job hands out, in order. The sink carries a bare pointer to
// this object as its context, so the log must stay where it is for as long as a job may call the
// sink.
struct counter_log {
    std::vector<as511_counters> taken;
    as511_counter_sink sink()
    {
        return {this, [](void* c, const as511_counters& t) {
                    static_cast<counter_log*>(c)->taken.push_back(t);
                }};
    }
};

class As511Jobs : public testing::Test {
protected:
    void start_plc(int cpu, as511_plc_faults faults = {})
    {
        plc = std::make_unique<as511_plc_model>(cpu, faults);
        // The line is replaced before the session is set up, because the session is given the line
        // and clock that this object hands out. A test calls start_plc before its first fetch,
        // since until then the line has no PLC behind it.
        line = plc_line(&time, plc.get());
        as511_session_init(&s, line.line(), time.clock());
    }
    as511_job_outcome fetch(char typ, int db, int start, int count)
    {
        // The buffer has exactly the size asked for and starts as 0xEE, so leftovers of an earlier
        // fetch cannot pass for fresh data.
        mirror.assign(size_t(count), 0xEE);
        return job_fetch_as511(&s, {typ, db, start, count, true}, mirror.data(), mirror.size(),
                               counters.sink());
    }
    bytes expected(int db, int start, int count) const
    {
        bytes b;
        for (int i = 0; i < count; ++i) b.push_back(as511_plc_model::pattern(db, start + i));
        return b;
    }

    fake_clock time;
    std::unique_ptr<as511_plc_model> plc;
    plc_line line{&time, nullptr};
    as511_session s{};
    bytes mirror;
    counter_log counters;
};

TEST_F(As511Jobs, AFetchOf200BytesReads64And36Words)
{
    start_plc(7);
    plc->add_block(false, 10, {0x2000, 200, 0});
    const as511_job_outcome o = fetch('D', 10, 0, 200);
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.status_set && o.kstatus_set);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.kstatus, 0);
    EXPECT_EQ(mirror, expected(10, 0, 200));
    // 200 bytes are 100 words, cut into 64 and 36. On this CPU the addresses count words and the
    // end is inclusive: 0x2000 + 63 = 0x203f, then 0x2040 + 35 = 0x2063. The system and block
    // parameters are asked for once, ahead of both chunks.
    const std::vector<std::string> wanted = {"request 18", "request 1a 01 0a",
                                             "request 04 00002000 0000203f",
                                             "request 04 00002040 00002063"};
    EXPECT_EQ(plc->requests(), wanted);
    ASSERT_EQ(counters.taken.size(), 2u);
    EXPECT_EQ(counters.taken[1].reads, 1u);
    EXPECT_EQ(s.counters.reads, 0u);  // taken with reset
}

TEST_F(As511Jobs, TheBlockLengthCheckFailsTheSecondChunkAfter6Attempts)
{
    start_plc(7);
    // Words 0 to 63 of the first chunk lie inside the block, but the second chunk needs words 64
    // to 99 and the block ends before that.
    plc->add_block(false, 10, {0x2000, 95, 0});  // block length 100 words
    const as511_job_outcome o = fetch('D', 10, 0, 200);
    EXPECT_EQ(o.code, RET_SERIAL_PROTOCOL);
    // The cast makes the comparison independent of sign: a status held as -1 and one held as 255
    // both give 255.
    EXPECT_EQ(uint8_t(o.status), 255);
    EXPECT_EQ(o.kstatus, 12);
    EXPECT_TRUE(s.resync);
    // A failed job keeps what earlier chunks delivered: 64 words, hence 128 bytes.
    EXPECT_EQ(bytes(mirror.begin(), mirror.begin() + 128), expected(10, 0, 128));
    // The one data request belongs to the first chunk. The six attempts at the second end at the
    // length check, before data is requested, yet each still counts as a read and as a failure
    // below.
    EXPECT_EQ(plc->count_requests(0x04), 1);
    ASSERT_EQ(counters.taken.size(), 2u);
    EXPECT_EQ(counters.taken[0].reads, 1u);
    EXPECT_EQ(counters.taken[0].read_failures, 0u);
    EXPECT_EQ(counters.taken[1].reads, 6u);
    EXPECT_EQ(counters.taken[1].read_failures, 6u);
}

TEST_F(As511Jobs, TheCacheSparesTheParameterRequestsWithinOneSecond)
{
    start_plc(7);
    plc->add_block(false, 10, {0x2000, 100, 0});
    EXPECT_EQ(fetch('D', 10, 0, 20).code, 0);
    time.now += 999;
    // Another offset in the same block still hits the cache, which holds where the block is and
    // not its data; the data request goes out each time.
    EXPECT_EQ(fetch('D', 10, 20, 20).code, 0);
    EXPECT_EQ(plc->count_requests(0x18), 1);
    EXPECT_EQ(plc->count_requests(0x1A), 1);
    // Even if the second fetch had renewed the entry, it would now be a full 1000 ms old, so the
    // parameters are requested again.
    time.now += 1000;
    EXPECT_EQ(fetch('D', 10, 40, 20).code, 0);
    EXPECT_EQ(mirror, expected(10, 40, 20));
    EXPECT_EQ(plc->count_requests(0x18), 2);
    EXPECT_EQ(plc->count_requests(0x1A), 2);
    EXPECT_EQ(plc->count_requests(0x04), 3);
}

TEST_F(As511Jobs, AMovedBlockIsFoundAgainOnceTheCacheHasRunOut)
{
    as511_plc_faults f;
    f.move_db = 10;
    f.move_to = 0x3000;
    // The model moves the block after its first data read, so the address cached by the first
    // fetch is stale from then on.
    f.move_after_reads = 1;
    start_plc(3, f);
    plc->add_block(false, 10, {0x2000, 100, 0});
    EXPECT_EQ(fetch('D', 10, 0, 20).code, 0);
    EXPECT_EQ(mirror, expected(10, 0, 20));
    time.now += 500;
    // The result is not checked, as the old address need not hold the block any more; what matters
    // is the request sent. On this CPU addresses count bytes: 20 bytes run from 0x2000 to 0x2013.
    fetch('D', 10, 0, 20);  // still the cached address
    EXPECT_EQ(plc->requests().back(), "request 04 00002000 00002013");
    time.now += 1500;
    EXPECT_EQ(fetch('D', 10, 0, 20).code, 0);
    EXPECT_EQ(plc->requests().back(), "request 04 00003000 00003013");
    EXPECT_EQ(mirror, expected(10, 0, 20));
}

TEST_F(As511Jobs, TheWordStepRunsOneAttemptPerCallWithinTheTimeLimit)
{
    as511_plc_faults f;
    f.silent = true;
    start_plc(7, f);
    uint8_t dest[8];
    as511_words_task t;
    as511_words_read_begin(&t, &s, as511_area::db, 10, 0, 4, dest, AS511_DB_READ_LIMIT_MS);
    int steps = 0;
    // A step returns true while another attempt is due. The bound of 10 keeps a task that never
    // finishes from hanging the test.
    for (; steps < 10 && as511_words_step(&s, &t); ++steps) {
        EXPECT_EQ(t.attempts, steps + 1);
        EXPECT_EQ(time.now, int64_t(steps + 1) * 2000);  // each set-up waits 2000 ms
    }
    // The sixth call makes the last attempt and returns false, which ends the loop before steps is
    // raised: 5 steps counted, 6 attempts made.
    EXPECT_EQ(steps, 5);
    EXPECT_TRUE(t.finished);
    EXPECT_EQ(t.attempts, AS511_WORD_ATTEMPTS);
    EXPECT_EQ(t.result, -1);
    EXPECT_EQ(line.restarts, 6);
    EXPECT_EQ(s.counters.read_failures, 6u);

    // A DX limit of 2 s leaves room for one attempt only.
    as511_words_read_begin(&t, &s, as511_area::dx, 10, 0, 4, dest, 2000);
    EXPECT_FALSE(as511_words_step(&s, &t));
    // The same task object is used again, so this also shows that begin restarts the attempt
    // count.
    EXPECT_EQ(t.attempts, 1);
}

TEST_F(As511Jobs, AWriteGoesInChunksAndLandsInTheBlock)
{
    start_plc(5);
    plc->add_block(false, 10, {0x2000, 200, 0});
    bytes data(200);
    // Every third byte is 0x10, the DLE control character, so the comparison holds only if such
    // bytes arrive as plain data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x10 + (i % 3));  // DLEs too
    const as511_job_outcome o = job_write_as511(&s, {'D', 10, 20, 200, true}, data.data(),
                                                data.size(), counters.sink());
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.kstatus, 0);
    const bytes block = plc->block_data(false, 10);
    EXPECT_EQ(bytes(block.begin() + 20, block.begin() + 220), data);
    EXPECT_EQ(plc->count_requests(0x03), 2);
    // The first chunk takes 128 bytes, so the second starts at byte 20 + 128 = 148 = 0x94 and
    // carries 72 = 0x48 bytes. On this CPU the block address is shifted by four bits: 0x2000
    // becomes 0x20000, plus 0x94.
    EXPECT_EQ(plc->requests().back(), "request 03 00020094 48");
    EXPECT_EQ(counters.taken.size(), 2u);
}

TEST_F(As511Jobs, ADxFetchAsksForType12)
{
    start_plc(7);
    plc->add_block(true, 4, {0x4000, 50, 0});
    EXPECT_EQ(fetch('X', 4, 2, 10).code, 0);
    EXPECT_EQ(mirror, expected(4, 2, 10));
    // Entry 0 is the system parameter request. The block request then carries type 0x0c, which is
    // 12, where a DB has 01, followed by the block number.
    EXPECT_EQ(plc->requests()[1], "request 1a 0c 04");
}

struct fault_case {
    const char* name;
    as511_plc_faults faults;
    bool write;
    int code;
    int status, kstatus;  // as unsigned bytes
    // Expected reads or writes in the job's single counter snapshot. A silent PLC gets 6 attempts
    // for a fetch but 1 for a write.
    int attempts;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// fault_case.
void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

// Builds a fault set inside an initializer, with the faults not named left at their defaults. It
// takes a plain function pointer, so the lambdas passed in cannot capture.
as511_plc_faults make(void (*set)(as511_plc_faults&))
{
    as511_plc_faults f;
    set(f);
    return f;
}

class As511JobFaults : public testing::TestWithParam<fault_case> {};

TEST_P(As511JobFaults, EndWithTheirCodesWithinTheTimeLimits)
{
    const fault_case& c = GetParam();
    fake_clock time;
    as511_plc_model plc(7, c.faults);
    plc.add_block(false, 10, {0x2000, 100, 0});
    plc_line line{&time, &plc};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    counter_log log;
    bytes mirror(20, 0);
    // 20 bytes are 10 words and fit one chunk, which is why exactly one snapshot is expected
    // below.
    const as511_job_params job{'D', 10, 0, 20, true};
    const as511_job_outcome o =
        c.write ? job_write_as511(&s, job, mirror.data(), mirror.size(), log.sink())
                : job_fetch_as511(&s, job, mirror.data(), mirror.size(), log.sink());
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(uint8_t(o.status), c.status);
    EXPECT_EQ(uint8_t(o.kstatus), c.kstatus);
    ASSERT_EQ(log.taken.size(), 1u);
    const uint64_t attempts = c.write ? log.taken[0].writes : log.taken[0].reads;
    EXPECT_EQ(attempts, uint64_t(c.attempts));
    EXPECT_LE(time.now, 14000);  // 12 s limit plus the last attempt's waits
    // A failed job leaves the flag set for the next job to act on; the refusal test below shows a
    // job clearing it.
    EXPECT_TRUE(s.resync);
}

INSTANTIATE_TEST_SUITE_P(
    PlcFaults, As511JobFaults,
    testing::Values(
        fault_case{"silence", make([](as511_plc_faults& f) { f.silent = true; }), false, -60, 255, 12, 6},
        fault_case{"nak", make([](as511_plc_faults& f) { f.nak_connect = true; }), false, -60, 255, 12, 6},
        fault_case{"cut_short", make([](as511_plc_faults& f) { f.cut_bytes = 1; }), false, -60, 255, 12, 6},
        fault_case{"overlong", make([](as511_plc_faults& f) { f.extra_bytes = 1; }), false, -60, 255, 12, 6},
        fault_case{"no_frame_end", make([](as511_plc_faults& f) { f.no_frame_end = true; f.cut_bytes = 2; }), false, -60, 255, 12, 6},
        fault_case{"beyond_1024", make([](as511_plc_faults& f) { f.extra_bytes = 1100; }), false, -60, 255, 12, 6},
        fault_case{"bad_system", make([](as511_plc_faults& f) { f.bad_system_answer = true; }), false, -60, 255, 12, 6},
        fault_case{"bad_block", make([](as511_plc_faults& f) { f.bad_block_answer = true; }), false, -60, 255, 12, 6},
        fault_case{"write_silence", make([](as511_plc_faults& f) { f.silent = true; }), true, -60, 255, 255, 1},
        fault_case{"write_bad_block", make([](as511_plc_faults& f) { f.bad_block_answer = true; }), true, -60, 255, 255, 6}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// A job of less than a word moves nothing, and says so like any job that
// succeeded: status and kstatus 0, so the block does not keep old ones.
TEST(As511JobsWithoutWords, EndCleanWithoutAnExchange)
{
    fake_clock time;
    scripted_line line{&time, {}};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    uint8_t m[2] = {0x12, 0x34};
    // Both counts come to zero whole words, as one word takes two bytes.
    for (int count : {0, 1}) {
        // Both jobs have run, the fetch first, before the loop body checks either outcome.
        for (const as511_job_outcome& o : {job_fetch_as511(&s, {'D', 1, 0, count, true}, m, 2, {}),
                                           job_write_as511(&s, {'D', 1, 0, count, true}, m, 2, {})}) {
            EXPECT_EQ(o.code, 0) << count;
            EXPECT_TRUE(o.status_set && o.kstatus_set) << count;
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.kstatus, 0);
        }
    }
    EXPECT_TRUE(line.written.empty());
}

TEST(As511JobRefusals, WithoutBufferStatus20AndMinus11)
{
    fake_clock time;
    scripted_line line{&time, {}};
    as511_session s;
    as511_session_init(&s, line.line(), time.clock());
    // A pending resync and a non-zero counter are planted to show that even a refused job carries
    // out the resync first.
    s.resync = true;
    s.counters.reads = 5;
    uint8_t m[4];
    const as511_job_outcome o = job_fetch_as511(&s, {'D', 1, 0, 4, false}, m, 4, {});
    EXPECT_EQ(o.code, RET_BUFFER_TOO_SMALL);
    EXPECT_TRUE(o.status_set);
    EXPECT_EQ(o.status, 20);
    // A refusal reports status alone, unlike a failed exchange, which sets kstatus too.
    EXPECT_FALSE(o.kstatus_set);
    EXPECT_FALSE(s.resync);
    EXPECT_EQ(s.counters.reads, 0u);  // the resync reset them
    // Here the job has a buffer, but 8 bytes are asked for and it holds 4; the code is the same
    // and nothing is sent.
    const as511_job_outcome w = job_write_as511(&s, {'D', 1, 0, 8, true}, m, 4, {});
    EXPECT_EQ(w.code, RET_BUFFER_TOO_SMALL);
    EXPECT_TRUE(line.written.empty());
}

}  // namespace
