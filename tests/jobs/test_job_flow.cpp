// Release time-out, polls and delivery, the job scan, refusal, snapshot and
// the start of a pass.
#include <gtest/gtest.h>

#include <cstring>

#include "segment_fixture.h"
#include "server_profile.h"

namespace {

using JobFlow = SegmentTest;

// The tests write commands, timers and results into blocks as a client or the link layer would,
// call one step of the server's pass and read the block back. Calls are repeated where a result
// depends on state kept between passes, such as the scan positions, prio_served and the pending
// flag in own_blocks. The release tests count their calls so that the scan gets round all 64
// blocks even if a call looks at one block.
void run_release_checks(int passes)
{
    for (int k = 0; k < passes; ++k) release_timeout_check();
}

TEST_F(JobFlow, ClientWithOneLiveBlockKeepsBoth)
{
    ASSERT_EQ(open_block(50, 60), 0);
    ASSERT_EQ(open_block(50, 60), 1);
    timer_set(&blk(0).release_timer, 0);  // block 0 idle for its release time
    // Two rounds of 64. Block 0 has run out, but block 1 belongs to the same pid and its timer
    // still runs, which saves both.
    run_release_checks(128);
    EXPECT_EQ(blk(0).command, CMD_IDLE);
    EXPECT_EQ(blk(1).command, CMD_IDLE);

    timer_set(&blk(1).release_timer, 0);
    run_release_checks(1);  // looks at block 1 first (scan starts behind 0)
    EXPECT_EQ(blk(1).command, CMD_FREE);
    EXPECT_EQ(blk(0).command, CMD_IDLE);  // one block per pass
    // From block 1 the scan needs 62 calls for blocks 2 to 63 and one more to come back to block
    // 0, which makes 63.
    run_release_checks(63);
    EXPECT_EQ(blk(0).command, CMD_FREE);
    EXPECT_EQ(free_total(), shm_data_size);
}

TEST_F(JobFlow, NeverReleasedWithReleaseTimeMinusOne)
{
    ASSERT_EQ(open_block(50, -1), 0);
    // The timer has run out, yet a release_time of -1 switches the time-out off whatever the timer
    // says. 200 calls are more than three rounds.
    timer_set(&blk(0).release_timer, 0);
    run_release_checks(200);
    EXPECT_EQ(blk(0).command, CMD_IDLE);
}

TEST_F(JobFlow, OtherClientsLiveBlockDoesNotSaveAnIdleOne)
{
    ASSERT_EQ(open_block(50, 60), 0);
    ASSERT_EQ(open_block(60, 60), 1);
    timer_set(&blk(0).release_timer, 0);
    run_release_checks(64);
    EXPECT_EQ(blk(0).command, CMD_FREE);
    EXPECT_EQ(blk(1).command, CMD_IDLE);
}

class Polls : public SegmentTest {
protected:
    // Block 0 holds a poll of 4 bytes with a period of 100000 ms. Its poll timer has not been
    // started, so the first poll_and_delivery finds the poll due.
    void SetUp() override
    {
        SegmentTest::SetUp();
        ASSERT_EQ(open_block(70, 60), 0);
        blk(0).count = 4;
        blk(0).poll_time = 100000;
        blk(0).command = CMD_POLL;
    }
    // What the link layer does when a poll's data have arrived.
    void poll_result(int8_t result, uint8_t byte)
    {
        memset(job_mirror_buffer(0), byte, 4);
        own_blocks[0].result = job_result{result, 7, 9};
        own_blocks[0].pending = 1;
        // With aktiv back at 0 the poll no longer counts as running, so pending alone keeps
        // poll_and_delivery from starting the next one.
        shm_store(blk(0).aktiv, 0);
    }
};

TEST_F(Polls, DuePollIsMarkedAndTimerRestarted)
{
    poll_and_delivery();
    EXPECT_EQ(blk(0).aktiv, 2);
    EXPECT_GT(timer_read(&blk(0).poll_timer), 90000);
    // Cleared by hand as if the poll had been run; the restarted timer must now hold the next one
    // back.
    blk(0).aktiv = 0;
    poll_and_delivery();
    EXPECT_EQ(blk(0).aktiv, 0);  // period not yet over
}

TEST_F(Polls, UntakenResultIsNeitherOverwrittenNorRepolled)
{
    poll_result(3, 0x11);
    poll_and_delivery();
    EXPECT_EQ(blk(0).retval, 3);
    EXPECT_EQ(job_seg_buffer(0)[0], 0x11);
    EXPECT_EQ(blk(0).status, 7);
    EXPECT_EQ(blk(0).kstatus, 9);

    // retval is still 3, which means the client has not taken the first result. The second one
    // therefore stays in the mirror with pending set.
    poll_result(3, 0x22);  // next period's data while the client has not taken 0x11
    timer_set(&blk(0).poll_timer, 0);
    for (int k = 0; k < 3; ++k) poll_and_delivery();
    EXPECT_EQ(job_seg_buffer(0)[0], 0x11);
    EXPECT_EQ(blk(0).aktiv, 0);  // no new poll while a result is pending
    EXPECT_EQ(own_blocks[0].pending, 1);

    // A cleared retval is not enough: while caccess is 1 the client may still be reading the
    // buffer, so the delivery waits for both.
    blk(0).caccess = 1;  // client took it but still holds the block
    blk(0).retval = 0;
    poll_and_delivery();
    EXPECT_EQ(job_seg_buffer(0)[0], 0x11);

    blk(0).caccess = 0;
    poll_and_delivery();
    EXPECT_EQ(job_seg_buffer(0)[3], 0x22);
    EXPECT_EQ(blk(0).retval, 3);
    EXPECT_EQ(own_blocks[0].pending, 0);
    EXPECT_EQ(blk(0).saccess, 0);
}

TEST_F(Polls, ErrorResultCopiesDataOnlyWhenTheServerSaysSo)
{
    // Results 3 and 1 bring their bytes with the switch off. With -3 the buffer keeps its zeroes
    // unless delivery_copies_errors is set, but retval is handed over in each case.
    struct {
        int8_t result;
        bool copies_errors;
        uint8_t want;
    } cases[] = {{3, false, 0x33}, {1, false, 0x33}, {-3, false, 0x00}, {-3, true, 0x33}};
    for (auto c : cases) {
        memset(job_seg_buffer(0), 0, 4);
        blk(0).retval = 0;
        job_rules_in_force.delivery_copies_errors = c.copies_errors;
        poll_result(c.result, 0x33);
        poll_and_delivery();
        EXPECT_EQ(blk(0).retval, c.result);
        EXPECT_EQ(job_seg_buffer(0)[2], c.want) << int(c.result) << c.copies_errors;
    }
}

TEST_F(Polls, DeliveryRestartsTheReleaseTimer)
{
    // Run out first, so a reading above 50000 can only come from a restart with the block's 60 s,
    // which is 60000 ms.
    timer_set(&blk(0).release_timer, 0);
    poll_result(3, 1);
    poll_and_delivery();
    EXPECT_GT(timer_read(&blk(0).release_timer), 50000);
}

class Scan : public SegmentTest {
protected:
    void SetUp() override
    {
        SegmentTest::SetUp();
        for (int k = 0; k < 8; ++k) ASSERT_EQ(open_block(80), k);
        busy_pass = true;  // no idle sleeps
    }
};

TEST_F(Scan, PriorityAndNormalJobsTakeTurns)
{
    blk(2).command = CMD_PRIO_FETCH;
    blk(5).command = CMD_FETCH;
    blk(7).command = CMD_PRIO_WRITE;
    // Blocks 2 and 7 hold priority jobs, block 5 a normal one, and no command is cleared between
    // the calls. Priority takes 2, normal 5, priority goes on to 7, normal 5 again, then priority
    // wraps round to 2. Without the turns, 2 and 7 would keep block 5 waiting.
    const int want[] = {2, 5, 7, 5, 2, 5};
    for (int w : want) EXPECT_EQ(select_job(), w);
    EXPECT_EQ(hdr().current_job, 5);
}

TEST_F(Scan, OnlyRunnableCommandsAreSelected)
{
    // A poll can be selected at aktiv 2, the mark poll_and_delivery sets when the period is over.
    // At 0 it still waits for its time, and at 1 it is already being run.
    struct {
        uint8_t command, aktiv;
        bool taken;
    } cases[] = {{CMD_FETCH, 0, true},         {CMD_WRITE, 0, true},   {CMD_CLOCK_RECORD, 0, true},
                 {CMD_CLOSE, 0, true},         {CMD_IGNORED, 0, true}, {CMD_POLL, 2, true},
                 {CMD_POLL, 0, false},         {CMD_POLL, 1, false},   {CMD_SET_TIME, 0, false},
                 {CMD_IDLE, 0, false},         {CMD_FREE, 0, false},   {CMD_PRIO_WRITE, 0, true}};
    for (auto c : cases) {
        blk(4).command = c.command;
        blk(4).aktiv = c.aktiv;
        EXPECT_EQ(select_job(), c.taken ? 4 : -1) << int(c.command) << "/" << int(c.aktiv);
        // A selected priority job changes whose turn is next; clearing the flag keeps a row from
        // depending on the one before it.
        prio_served = false;
    }
}

TEST_F(Scan, ClaimedBlockIsLeftForALaterPass)
{
    blk(3).command = CMD_FETCH;
    blk(3).caccess = 1;
    EXPECT_EQ(select_job(), -1);
    blk(3).caccess = 0;
    EXPECT_EQ(select_job(), 3);
}

// A claimed block must not cost the block after it its turn: before, the
// scan moved on twice and came back to block 3 before block 4, every pass.
TEST_F(Scan, ClaimedBlockNeverStarvesTheNextOne)
{
    blk(3).command = CMD_FETCH;
    blk(3).caccess = 1;
    blk(4).command = CMD_FETCH;
    // The scan stops at the claimed block 3 and gives up this pass, although block 4 could run.
    // The start point has moved on by one, so the next call finds block 4.
    EXPECT_EQ(select_job(), -1);
    EXPECT_EQ(select_job(), 4);
    blk(4).command = CMD_IDLE;
    blk(3).caccess = 0;
    EXPECT_EQ(select_job(), 3);
}

TEST_F(Scan, IdleScanAdvancesTheStartPoint)
{
    // next_job may rest at 64, one past the last block, between two passes. The next scan takes
    // that as the start of the table and leaves 0, so code that indexes with next_job must allow
    // for 64.
    next_job = 63;
    EXPECT_EQ(select_job(), -1);
    EXPECT_EQ(next_job, 64);
    EXPECT_EQ(select_job(), -1);
    EXPECT_EQ(next_job, 0);
    EXPECT_EQ(hdr().current_job, 0);
}

TEST_F(JobFlow, RefusalEndsTheJobAndRollsTotalsOver)
{
    // One total reaching count_base, here 1000, rolls all four over. The totals are compared
    // singly: 999 and 999 add up to 1998 and still stay.
    struct {
        int32_t tot_send, tot_recv;
        bool rolled;
    } cases[] = {{1000, 5, true}, {5, 1000, true}, {999, 999, false}, {2000, 0, true}};
    ASSERT_EQ(open_block(90), 0);
    EXPECT_EQ(blk(0).count_base, 1000);
    for (auto c : cases) {
        auftr_block& b = blk(0);
        b.command = CMD_POLL;
        b.aktiv = 1;
        b.kstatus = 44;
        b.tot_send = c.tot_send;
        b.tot_recv = c.tot_recv;
        b.tot_send_err = 3;
        b.tot_recv_err = 4;
        // A value that no row uses as a total, so an untouched old_send can be told from a copied
        // one.
        b.old_send = -1;
        refuse_job(0, -70);
        EXPECT_EQ(b.retval, -70);
        EXPECT_EQ(b.status, 128);
        EXPECT_EQ(b.kstatus, 0);
        EXPECT_EQ(b.aktiv, 0);
        EXPECT_EQ(b.command, CMD_IDLE);
        if (c.rolled) {
            EXPECT_EQ(b.old_send, c.tot_send);
            EXPECT_EQ(b.old_recv, c.tot_recv);
            EXPECT_EQ(b.old_send_err, 3);
            EXPECT_EQ(b.old_recv_err, 4);
            EXPECT_EQ(b.tot_send + b.tot_recv + b.tot_send_err + b.tot_recv_err, 0);
        } else {
            EXPECT_EQ(b.old_send, -1);
            EXPECT_EQ(b.tot_send, c.tot_send);
        }
    }
}

TEST_F(JobFlow, SnapshotOnlyWhenAsked)
{
    ASSERT_EQ(open_block(91), 0);
    ASSERT_EQ(open_block(92), 1);
    for (int32_t nr : {0, 5}) {
        seg->snap.snap_nr = nr;
        snapshot(1);
        EXPECT_EQ(seg->snap.snap_nr, nr);
        EXPECT_EQ(seg->snap.snap_block.pid, 0);
    }
    // -1 is the request. The block number written in its place answers it and also ends it, so the
    // following passes leave the copy alone.
    seg->snap.snap_nr = -1;
    snapshot(1);
    EXPECT_EQ(seg->snap.snap_nr, 1);
    EXPECT_EQ(memcmp(&seg->snap.snap_block, &blk(1), sizeof(auftr_block)), 0);
}

TEST_F(JobFlow, PassStartReadsTheShutdownRequestAsSignedByte)
{
    // As a signed byte 127 is the largest positive value, while 128 reads as -128 and 255 as -1.
    // Values that are not positive ask for nothing.
    struct {
        uint8_t req;
        int reason;
    } cases[] = {{0, 0}, {1, 1}, {127, 1}, {128, 0}, {255, 0}};
    for (auto c : cases) {
        shutdown_reason = 0;
        // Set beforehand so that the clearing shows: a new pass starts as not busy, whatever the
        // shutdown request says.
        busy_pass = true;
        seg->snap.shutdown_req = c.req;
        pass_prologue();
        EXPECT_EQ(shutdown_reason, c.reason) << int(c.req);
        EXPECT_FALSE(busy_pass);
    }
}

TEST_F(JobFlow, CloseReleasesTheBlock)
{
    ASSERT_EQ(open_block(93, 10), 0);
    blk(0).command = CMD_CLOSE;
    busy_pass = true;
    // A close is found by the scan like other jobs, and close_block then frees the block and
    // returns its buffer. With no other block open, the free total is the whole data area again.
    ASSERT_EQ(select_job(), 0);
    close_block(0);
    EXPECT_EQ(blk(0).command, CMD_FREE);
    EXPECT_EQ(blk(0).release_time, -1);
    EXPECT_EQ(blk(0).kstatus, 255);
    EXPECT_EQ(blk(0).km_byte, 255);
    EXPECT_EQ(free_total(), shm_data_size);
}

}  // namespace
