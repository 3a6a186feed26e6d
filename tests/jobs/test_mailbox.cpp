// The header mailbox as clients meet it: accept, answer once, reset of the
// answer, release-all, refusals, two clients at once, a dead holder.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include "segment_fixture.h"

namespace {
// A client on another CPU, played inside the server's clock reads: it
// writes its open command the moment it sees its pid confirmed.
shm_header* eager_client = nullptr;
int32_t eager_pid = 0;
}  // namespace

extern "C" clock_t times(struct tms* buf)
{
    if (eager_client && shm_load(eager_client->cf_pid) == eager_pid) {
        eager_client->req_size = 1;
        eager_client->req_release_time = -1;
        shm_store(eager_client->com, 1);
        eager_client = nullptr;
    }
    return static_cast<clock_t>(syscall(SYS_times, buf));
}

namespace {
// How far the monotonic clock is put forward, so that a test can let the
// mailbox's hold limit pass without waiting it out. It only ever grows.
int64_t clock_ahead_s = 0;
}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts)
{
    const int rc = static_cast<int>(syscall(SYS_clock_gettime, id, ts));
    if (rc == 0 && id == CLOCK_MONOTONIC) ts->tv_sec += clock_ahead_s;
    return rc;
}

namespace {

using Mailbox = SegmentTest;

TEST_F(Mailbox, SixtyFourOpensGetConsecutiveBuffersThenNoBlockIsFree)
{
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(open_block(500 + k, -1), k);
        EXPECT_EQ(blk(k).ptr, k * 65536);
        EXPECT_EQ(blk(k).laenge, 65536);
        EXPECT_EQ(blk(k).pid, 500 + k);
        EXPECT_EQ(blk(k).command, CMD_IDLE);
    }
    EXPECT_TRUE(used_free_list().empty());
    EXPECT_EQ(free_total(), 0);

    hdr().request_pid = 900;
    mailbox_service();
    hdr().com = 1;
    mailbox_service();
    EXPECT_EQ(hdr().com_ret, -1);
    EXPECT_EQ(hdr().ablck_nr, 255);
}

TEST_F(Mailbox, OpenIsAnsweredOnceAndTheAnswerClearedWhenComGoesBack)
{
    shm_header& h = hdr();
    h.request_pid = 42;
    mailbox_service();
    EXPECT_EQ(h.cf_pid, 42);
    EXPECT_EQ(h.com_ret, 0);

    h.req_size = 10;
    h.req_release_time = 7;
    h.com = 1;
    mailbox_service();
    EXPECT_EQ(h.com_ret, 1);
    EXPECT_EQ(h.ablck_nr, 0);
    EXPECT_TRUE(busy_pass);
    EXPECT_EQ(blk(0).release_time, 7);
    EXPECT_GT(timer_read(&blk(0).release_timer), 5000);

    for (int k = 0; k < 3; ++k) mailbox_service();  // com still 1: no second open
    EXPECT_EQ(blk(1).command, CMD_FREE);
    EXPECT_EQ(h.com_ret, 1);

    h.com = 0;
    mailbox_service();
    EXPECT_EQ(h.com_ret, 0);
    EXPECT_EQ(h.cf_pid, 42);

    h.request_pid = 0;
    mailbox_service();
    EXPECT_EQ(h.cf_pid, 0);
    EXPECT_EQ(mbox_last_pid, 0);
}

TEST_F(Mailbox, UnknownCommandOnlyResetsTheBlockNumber)
{
    shm_header& h = hdr();
    h.request_pid = 42;
    mailbox_service();
    h.ablck_nr = 9;
    h.com = 7;
    mailbox_service();
    EXPECT_EQ(h.ablck_nr, 255);
    EXPECT_EQ(h.com_ret, 0);
}

TEST_F(Mailbox, ReleaseAllTakesOnlyTheClientsBlocks)
{
    ASSERT_EQ(open_block(11), 0);
    ASSERT_EQ(open_block(22), 1);
    ASSERT_EQ(open_block(11), 2);
    own_blocks[2].pending = 1;
    blk(2).ptr = 123;  // scribbled: the release goes by the server's own record

    EXPECT_EQ(release_all(11, 1), 2);
    for (int k : {0, 2}) {
        EXPECT_EQ(blk(k).command, CMD_FREE);
        EXPECT_EQ(blk(k).pid, 0);
        EXPECT_EQ(blk(k).ptr, -1);
        EXPECT_EQ(blk(k).laenge, 0);
        EXPECT_EQ(own_blocks[k].pending, 0);
    }
    EXPECT_EQ(blk(1).command, CMD_IDLE);
    EXPECT_EQ(blk(1).pid, 22);
    EXPECT_EQ(free_total(), shm_data_size - 65536);

    EXPECT_EQ(open_block(33), 0);  // lowest free block again
    EXPECT_EQ(blk(0).ptr, 0);
}

TEST_F(Mailbox, ReleaseAllWithABadBlockNumberIsRefused)
{
    ASSERT_EQ(open_block(11), 0);
    for (uint8_t bad : {64, 100, 128, 200, 255}) {
        EXPECT_EQ(release_all(11, bad), -3) << int(bad);
        EXPECT_EQ(blk(0).command, CMD_IDLE);
    }
    EXPECT_EQ(release_all(11, 63), 2);
}

TEST_F(Mailbox, TwoClientsAtOnceTheOneInRequestPidWins)
{
    shm_header& h = hdr();
    h.request_pid = 111;  // both saw an idle mailbox; 222 wrote last
    h.request_pid = 222;
    mailbox_service();
    EXPECT_EQ(h.cf_pid, 222);
    EXPECT_NE(h.cf_pid, 111);  // the loser sees a foreign holder and waits

    h.req_size = 1;
    h.req_release_time = -1;
    h.com = 1;
    mailbox_service();
    EXPECT_EQ(h.com_ret, 1);
    h.com = 0;
    mailbox_service();
    h.request_pid = 0;
    mailbox_service();

    EXPECT_EQ(open_block(111), 1);
    EXPECT_EQ(blk(0).pid, 222);
    EXPECT_EQ(blk(1).pid, 111);
}

TEST_F(Mailbox, DeadHolderIsClearedWhenTheHoldLimitRunsOut)
{
    shm_header& h = hdr();
    h.request_pid = 777;
    mailbox_service();
    ASSERT_EQ(h.cf_pid, 777);
    for (int k = 0; k < 5; ++k) mailbox_service();
    EXPECT_EQ(h.cf_pid, 777);  // held while the limit runs
    EXPECT_GT(timer_read(&mbox_timer), 25000);

    timer_set(&mbox_timer, 0);  // 30 s have passed
    mailbox_service();
    EXPECT_EQ(h.request_pid, 0);
    EXPECT_EQ(h.cf_pid, 0);
    EXPECT_EQ(h.com_ret, 0);

    EXPECT_EQ(open_block(888), 0);
    EXPECT_EQ(blk(0).pid, 888);
}

TEST_F(Mailbox, CommandWrittenAsSoonAsThePidIsConfirmedIsServed)
{
    shm_header& h = hdr();
    h.request_pid = 42;
    eager_client = &h;
    eager_pid = 42;
    mailbox_service();
    ASSERT_EQ(h.cf_pid, 42);
    if (eager_client) {  // the client saw its pid only after the pass
        eager_client = nullptr;
        h.req_size = 1;
        h.req_release_time = -1;
        shm_store(h.com, 1);
    }
    mailbox_service();
    EXPECT_EQ(h.com_ret, 1);
    EXPECT_EQ(blk(0).pid, 42);
}

TEST_F(Mailbox, CommandBeforeConfirmationIsRememberedNotServed)
{
    shm_header& h = hdr();
    h.request_pid = 5;
    mailbox_service();
    h.cf_pid = 0;  // as if cleared under the client
    h.com = 1;
    mailbox_service();
    EXPECT_EQ(mbox_last_com, 1);
    EXPECT_EQ(blk(0).command, CMD_FREE);
}

// A holder that writes another client's pid into cf_pid gets nothing
// served in that name: neither its blocks released nor new ones opened.
TEST_F(Mailbox, ConfirmationRewrittenByTheClientIsNotServed)
{
    ASSERT_EQ(open_block(42), 0);
    ASSERT_EQ(open_block(42), 1);
    shm_header& h = hdr();
    h.request_pid = 5;
    mailbox_service();
    ASSERT_EQ(h.cf_pid, 5);
    for (const uint8_t com : {uint8_t{2}, uint8_t{1}}) {
        h.cf_pid = 42;
        h.ablck_nr = 0;
        h.req_size = 1;
        h.req_release_time = -1;
        shm_store(h.com, com);
        mailbox_service();
        EXPECT_EQ(h.com_ret, 0) << int{com};
        EXPECT_EQ(blk(2).command, CMD_FREE) << int{com};
        shm_store(h.com, 0);
        mailbox_service();
    }
    EXPECT_EQ(blk(0).pid, 42);
    EXPECT_EQ(blk(1).pid, 42);
    EXPECT_EQ(blk(0).command, CMD_IDLE);
}

TEST_F(Mailbox, RequestsOfOneClientBackToBackEachHaveTheirOwnHold)
{
    shm_header& h = hdr();
    h.request_pid = 42;
    mailbox_service();
    ASSERT_EQ(h.cf_pid, 42);
    clock_ahead_s += 20;
    h.req_size = 1;
    h.req_release_time = -1;
    h.com = 1;
    mailbox_service();
    ASSERT_EQ(h.com_ret, 1);
    h.com = 0;
    mailbox_service();
    ASSERT_EQ(h.com_ret, 0);

    // The client's next open clears and rewrites request_pid before the
    // server's next pass: the server never sees the mailbox idle.
    h.request_pid = 0;
    h.request_pid = 42;
    mailbox_service();
    ASSERT_EQ(h.cf_pid, 42);
    clock_ahead_s += 20;  // 40 s since the accept, 20 s into this request
    h.com = 1;
    mailbox_service();
    EXPECT_EQ(h.cf_pid, 42);
    EXPECT_EQ(h.com_ret, 1);
    EXPECT_EQ(h.ablck_nr, 1);
    EXPECT_EQ(blk(1).pid, 42);
}

TEST_F(Mailbox, HolderThatDiesAfterItsAnswerIsClearedWhenTheHoldRunsOut)
{
    shm_header& h = hdr();
    h.request_pid = 43;
    mailbox_service();
    h.req_size = 1;
    h.req_release_time = -1;
    h.com = 1;
    mailbox_service();
    h.com = 0;
    mailbox_service();
    ASSERT_EQ(h.cf_pid, 43);  // request_pid stays: the client died here
    clock_ahead_s += 29;
    mailbox_service();
    EXPECT_EQ(h.cf_pid, 43);
    clock_ahead_s += 2;
    mailbox_service();
    EXPECT_EQ(h.request_pid, 0);
    EXPECT_EQ(h.cf_pid, 0);
    EXPECT_EQ(open_block(44), 1);
}

}  // namespace
