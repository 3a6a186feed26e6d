// When an idle pass may wait past its short look: only while every open
// block's client rings and nothing but a release time-out can fall due.
#include "job_idle_wait.h"
#include "printed_name.h"
#include "segment_fixture.h"
#include "segment_wake.h"
#include "tick_timer.h"

namespace {

// The tests open blocks through the fixture, put them into one state and ask job_idle_wait_us for
// the wait, with unrung_us as the short look. Three results come back: the long look
// ring_idle_look_us, a wait cut short by a release timer, or unrung_us itself. The TEST_F cases
// cover the first two. The short_cases table covers the third, and its arrange functions run
// inside a single TEST_P body.
constexpr int64_t unrung_us = 5000;

class IdleWait : public SegmentTest {
public:
    using SegmentTest::blk;
    using SegmentTest::hdr;
    using SegmentTest::open_block;
    using SegmentTest::release_all;

protected:
    void TearDown() override
    {
        // One case below switches the wake-ups off, so the setting is put back after each test,
        // whichever case ran.
        fast_wake_reset();
        SegmentTest::TearDown();
    }

public:
    // A block opened by a client that rings after each command.
    int open_ringing(int32_t pid, int32_t release_s = -1)
    {
        const int i = open_block(pid, release_s);
        // The mark goes on after the open, because an open drops a mark already on the block. A
        // failed open gives a negative number, which must not index a block.
        if (i >= 0) shm_store(blk(i).client_rings, ring_mark);
        return i;
    }
};

TEST_F(IdleWait, WithNoBlockOpenOnlyTheMailboxLookBoundsTheWait)
{
    EXPECT_EQ(job_idle_wait_us(unrung_us), ring_idle_look_us);
}

TEST_F(IdleWait, BlocksOfRingingClientsLetThePassWaitTheLongLook)
{
    open_ringing(100);
    open_ringing(200, 60);
    EXPECT_EQ(job_idle_wait_us(unrung_us), ring_idle_look_us);
}

TEST_F(IdleWait, ANearReleaseTimeOutEndsTheWaitEarlier)
{
    const int i = open_ringing(100, 60);
    // Timers count milliseconds and the wait microseconds, so 80 gives the upper bound of 80000.
    // Time passes between the two calls, hence a range and not an exact value.
    timer_set(&blk(i).release_timer, 80);
    const int64_t us = job_idle_wait_us(unrung_us);
    EXPECT_GE(us, unrung_us);
    EXPECT_LE(us, 80000);
}

TEST_F(IdleWait, ARunOutReleaseWaitsForTheClientsOtherBlockThatStillRuns)
{
    const int i = open_ringing(100, 60);
    open_ringing(100, 60);
    // Block i has run out, but the second block of pid 100 keeps both alive. No release can fall
    // due now, so the expired timer must not shorten the wait.
    timer_set(&blk(i).release_timer, 0);
    EXPECT_EQ(job_idle_wait_us(unrung_us), ring_idle_look_us);
}

struct short_case {
    const char* name;
    void (*arrange)(IdleWait& t);
};
void PrintTo(const short_case& c, std::ostream* os) { *os << c.name; }

class IdleWaitShort : public IdleWait, public ::testing::WithParamInterface<short_case> {};

TEST_P(IdleWaitShort, LooksAsOftenAsForAClientThatNeverRings)
{
    GetParam().arrange(*this);
    EXPECT_EQ(job_idle_wait_us(unrung_us), unrung_us);
}

const short_case short_cases[] = {
    {"a block of a client that never rings",
     [](IdleWait& t) {
         t.open_ringing(100);
         t.open_block(200);
     }},
    {"a job in hand", [](IdleWait& t) { shm_store(t.blk(t.open_ringing(100)).command, CMD_FETCH); }},
    {"a poll running", [](IdleWait& t) { shm_store(t.blk(t.open_ringing(100)).command, CMD_POLL); }},
    {"a result waiting for its delivery", [](IdleWait& t) { own_blocks[t.open_ringing(100)].pending = 1; }},
    {"the mailbox held", [](IdleWait& t) { shm_store(t.hdr().request_pid, 300); }},
    {"the wake-ups off",
     [](IdleWait& t) {
         t.open_ringing(100);
         fast_wake_set(false);
     }},
    {"a scribbled mark", [](IdleWait& t) { shm_store(t.blk(t.open_ringing(100)).client_rings, 0x5751); }},
    {"a mark left on a free block before a client that never rings got it",
     [](IdleWait& t) {
         // Block 0 is marked while free and then goes to pid 200. If the open kept the old mark,
         // this silent client would count as one that rings.
         shm_store(t.blk(0).client_rings, ring_mark);
         t.open_block(200);
     }},
    {"a mark of a released block's client",
     [](IdleWait& t) {
         t.open_ringing(100);
         t.release_all(100);
         // The command is set back by hand so that the block looks open again; the short look then
         // shows that the old mark no longer counts.
         shm_store(t.blk(0).command, CMD_IDLE);
     }},
    {"a run out release with no other block of its client running",
     [](IdleWait& t) { timer_set(&t.blk(t.open_ringing(100, 60)).release_timer, 0); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, IdleWaitShort, ::testing::ValuesIn(short_cases), printed_name{});

}  // namespace
