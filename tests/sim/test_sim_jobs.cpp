// Jobs against a running qxx_sim, issued through its segment as a client would.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <set>

#include "sim_client.h"

namespace {

const char* restricted_rc =
    "SIMBLOCK\n"
    "GENDB CPU 0 DB 7 SIZE 101\n"
    "GENDB CPU 1 DB 266 SIZE 64\n"
    "END\n"
    "RESTRICTED_ACCESS\n"
    "ACCESS RW DB 0 - 4 7 - 60999\n"
    "ACCESS R DB 5\n";

struct job_case {
    const char* what;
    job_spec job;
    int retval;
    int status;
};

TEST(SimJobs, ResultCodesOfEveryCheck)
{
    sim_server srv(restricted_rc);
    ASSERT_TRUE(srv.proc.start());
    shm_segment* s = srv.seg();
    int b = mbox_open(s, 4711);
    ASSERT_GE(b, 0);

    const job_case cases[] = {
        {"whole default block", {CMD_FETCH, 'D', 1, 0, 512, 0}, 1, 0},
        {"past a default block", {CMD_FETCH, 'D', 1, 511, 2, 0}, -8, 248},
        {"CPU without blocks", {CMD_FETCH, 'D', 1, 0, 2, 4}, -23, 233},
        {"DB number too high", {CMD_FETCH, 'D', 61000, 0, 2, 0}, -5, 128},
        {"start too high", {CMD_FETCH, 'D', 1, 65533, 1, 0}, -6, 128},
        {"count too high, start below 0", {CMD_FETCH, 'D', 1, -10, 65535, 0}, -7, 128},
        {"start plus count too high", {CMD_FETCH, 'D', 1, 60000, 6000, 0}, -8, 128},
        {"DB 60999 never exists", {CMD_FETCH, 'D', 60999, 0, 2, 0}, -23, 233},
        {"priority fetch", {CMD_PRIO_FETCH, 'D', 1, 0, 16, 0}, 1, 0},
        {"priority write", {CMD_PRIO_WRITE, 'D', 1, 0, 16, 0}, 2, 0},
        {"GENDB rounds 101 up to 102", {CMD_FETCH, 'D', 7, 0, 102, 0}, 1, 0},
        {"GENDB block has 102 bytes only", {CMD_FETCH, 'D', 7, 1, 102, 0}, -8, 248},
        {"no read right", {CMD_FETCH, 'D', 6, 0, 2, 0}, -70, 128},
        {"no write right", {CMD_WRITE, 'D', 5, 0, 2, 0}, -71, 128},
        {"read right only", {CMD_FETCH, 'D', 5, 0, 2, 0}, 1, 0},
        // What a careless or hostile client may leave in the block.
        {"negative start", {CMD_FETCH, 'D', 1, -100000, 10, 0}, -6, 128},
        {"negative count", {CMD_FETCH, 'D', 1, 0, -5, 0}, -7, 128},
        {"sum overflows 32 bits", {CMD_FETCH, 'D', 1, 2000000000, 2000000000, 0}, -8, 128},
        {"negative write count", {CMD_WRITE, 'D', 1, 0, -1, 0}, -7, 128},
        {"unknown block type", {CMD_FETCH, 'Q', 1, 0, 2, 0}, -23, 233},
        {"CPU beyond the table", {CMD_FETCH, 'D', 1, 0, 2, 200}, -23, 233},
        {"write to CPU beyond the table", {CMD_WRITE, 'D', 1, 0, 2, 255}, -23, 233},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_job(s, b, c.job), c.retval);
        EXPECT_EQ(auftr_block_at(s, b)->status, c.status);
        EXPECT_EQ(auftr_block_at(s, b)->kstatus, 0);
        EXPECT_EQ(auftr_block_at(s, b)->aktiv, 0);
    }
}

TEST(SimJobs, WrittenBytesComeBackAndDxMapsToDbPlus256)
{
    sim_server srv(restricted_rc);
    ASSERT_TRUE(srv.proc.start());
    shm_segment* s = srv.seg();
    int w = mbox_open(s, 4711);
    int r = mbox_open(s, 4711);
    ASSERT_GE(w, 0);
    ASSERT_GE(r, 0);

    struct round_trip {
        job_spec write, fetch;
    };
    const round_trip trips[] = {
        {{CMD_WRITE, 'D', 7, 0, 102, 0}, {CMD_FETCH, 'D', 7, 0, 102, 0}},
        {{CMD_WRITE, 'D', 200, 100, 300, 3}, {CMD_FETCH, 'D', 200, 100, 300, 3}},
        {{CMD_WRITE, 'X', 10, 8, 40, 1}, {CMD_FETCH, 'D', 266, 8, 40, 1}},
        {{CMD_WRITE, 'D', 266, 0, 64, 1}, {CMD_FETCH, 'X', 10, 0, 64, 1}},
    };
    uint8_t seed = 1;
    for (const auto& t : trips) {
        SCOPED_TRACE(t.write.db_nr);
        for (int k = 0; k < t.write.count; ++k) buffer_of(s, w)[k] = static_cast<uint8_t>(seed + k * 7);
        ASSERT_EQ(run_job(s, w, t.write), 2);
        std::memset(buffer_of(s, r), 0xEE, 65536);
        ASSERT_EQ(run_job(s, r, t.fetch), 1);
        EXPECT_EQ(std::memcmp(buffer_of(s, r), buffer_of(s, w), t.fetch.count), 0);
        EXPECT_EQ(buffer_of(s, r)[t.fetch.count], 0xEE) << "fetch copied more than count";
        seed += 13;
    }
    // The neighbours of a written range keep their bytes.
    ASSERT_EQ(run_job(s, r, {CMD_FETCH, 'D', 200, 99, 302, 3}), 1);
    EXPECT_EQ(buffer_of(s, r)[0], 0);
    EXPECT_EQ(buffer_of(s, r)[301], 0);
}

TEST(SimJobs, ScribbledBlockFieldsNeverMoveTheCopy)
{
    sim_server srv(restricted_rc);
    ASSERT_TRUE(srv.proc.start());
    shm_segment* s = srv.seg();
    int rogue = mbox_open(s, 4711);
    int good = mbox_open(s, 4711);
    ASSERT_GE(rogue, 0);
    ASSERT_GE(good, 0);
    auftr_block* rb = auftr_block_at(s, rogue);
    uint8_t* real_buffer = buffer_of(s, rogue);

    for (int k = 0; k < 512; ++k) real_buffer[k] = static_cast<uint8_t>(k);
    ASSERT_EQ(run_job(s, rogue, {CMD_WRITE, 'D', 3, 0, 512, 0}), 2);
    // Server fields a client has no business writing.
    const int32_t bad_ptrs[] = {-1, 0x7fffffff, shm_data_size - 10, -2000000000};
    for (int32_t p : bad_ptrs) {
        rb->ptr = p;
        rb->laenge = 0x7fffffff;
        std::memset(real_buffer, 0, 512);
        EXPECT_EQ(run_job(s, rogue, {CMD_FETCH, 'D', 3, 0, 512, 0}), 1);
        EXPECT_EQ(real_buffer[511], static_cast<uint8_t>(511));
        // A poll has no parameter check; its read must fail on its own.
        issue_job(s, rogue, {CMD_POLL, 'D', 3, 0, 1000000000, 0, 300});
        EXPECT_EQ(wait_retval(s, rogue), -3);
        EXPECT_EQ(rb->status, 248);
        EXPECT_EQ(shm_load(rb->command), CMD_POLL);
        shm_store(rb->command, CMD_IDLE);  // before the next period falls due
        shm_store(rb->retval, 0);
    }
    // The server is alive and the other block works.
    EXPECT_EQ(run_job(s, good, {CMD_FETCH, 'D', 3, 0, 512, 0}), 1);
    EXPECT_EQ(buffer_of(s, good)[300], static_cast<uint8_t>(300));
    EXPECT_EQ(shm_load(s->hdr.server_pid), srv.proc.pid());
}

TEST(SimJobs, IdentitySnapshotAndPriorityTakesTurns)
{
    sim_server srv("");
    ASSERT_TRUE(srv.proc.start());
    shm_segment* s = srv.seg();
    EXPECT_STREQ(s->hdr.server_name, "qxx_sim      ");
    EXPECT_STREQ(s->hdr.server_version, "V 5.1.5");
    EXPECT_STREQ(s->hdr.server_date, "16.01.2023");
    EXPECT_EQ(s->hdr.hdr_mark, 16448);
    EXPECT_EQ(s->hdr.max_links, 0);

    int blk[4];
    for (int& b : blk) {
        b = mbox_open(s, 4711);
        ASSERT_GE(b, 0);
    }
    shm_store(s->snap.snap_nr, -1);
    ASSERT_EQ(run_job(s, blk[3], {CMD_FETCH, 'D', 9, 2, 6, 0}), 1);
    ASSERT_TRUE(wait_until([&] { return shm_load(s->snap.snap_nr) == blk[3]; }, 2000));
    EXPECT_EQ(s->snap.snap_block.db_nr, 9);
    EXPECT_EQ(s->snap.snap_block.count, 6);
    EXPECT_EQ(s->snap.snap_block.pid, 4711);

    // Stop the server in its idle sleep, so that it meets all four jobs at
    // the start of a pass.
    pid_t pid = srv.proc.pid();
    ASSERT_TRUE(stop_while_asleep(pid));
    buffer_of(s, blk[0])[0] = 1;
    buffer_of(s, blk[1])[0] = 2;
    issue_job(s, blk[0], {CMD_PRIO_WRITE, 'D', 9, 0, 1, 0});
    issue_job(s, blk[1], {CMD_PRIO_WRITE, 'D', 9, 0, 1, 0});
    issue_job(s, blk[2], {CMD_FETCH, 'D', 9, 0, 1, 0});
    issue_job(s, blk[3], {CMD_FETCH, 'D', 9, 0, 1, 0});
    kill(pid, SIGCONT);
    for (int k = 0; k < 4; ++k) ASSERT_NE(wait_retval(s, blk[k]), 99);
    // Priority first, but a normal job between the two priority writes.
    std::set<int> seen = {buffer_of(s, blk[2])[0], buffer_of(s, blk[3])[0]};
    EXPECT_EQ(seen, (std::set<int>{1, 2}));
}

// Commands 4 and 99 ask nothing of the simulator: a block holding one must
// not keep it from its idle sleep (before, it spun at a full core).
TEST(SimJobs, BlockNeedingNoActionLetsTheServerSleep)
{
    for (uint8_t command : {CMD_CLOCK_RECORD, CMD_IGNORED}) {
        SCOPED_TRACE(int(command));
        sim_server srv("");
        ASSERT_TRUE(srv.proc.start());
        shm_segment* s = srv.seg();
        int b = mbox_open(s, 4711);
        ASSERT_GE(b, 0) << mailbox_words(s) << "\n" << srv.proc.output();
        // The snapshot shows the server has taken the block at least once.
        shm_store(s->snap.snap_nr, -1);
        shm_store(auftr_block_at(s, b)->command, command);
        ASSERT_TRUE(wait_until([&] { return shm_load(s->snap.snap_nr) == b; }, 2000));
        ASSERT_TRUE(stop_while_asleep(srv.proc.pid()));
        kill(srv.proc.pid(), SIGCONT);
    }
}

// A job written into a block nobody opened is answered with -98, and the
// block goes back to the pool: all 64 blocks can still be opened.
TEST(SimJobs, JobInAnUnopenedBlockLeavesItFree)
{
    sim_server srv("");
    ASSERT_TRUE(srv.proc.start());
    shm_segment* s = srv.seg();
    const job_spec jobs[] = {{CMD_FETCH, 'D', 1, 0, 2}, {CMD_WRITE, 'D', 1, 0, 2}, {CMD_POLL, 'D', 1, 0, 2, 0, 50}};
    const int blocks[] = {5, 6, 7};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        issue_job(s, blocks[k], jobs[k]);
        ASSERT_NE(wait_retval(s, blocks[k]), 99);
        EXPECT_LT(static_cast<int8_t>(shm_load(auftr_block_at(s, blocks[k])->retval)), 0);
        EXPECT_TRUE(wait_until([&] { return shm_load(auftr_block_at(s, blocks[k])->command) == CMD_FREE; }, 2000));
    }
    for (int k = 0; k < shm_auftr_blocks_anz; ++k) ASSERT_GE(mbox_open(s, 4711), 0) << k;
    EXPECT_EQ(shm_load(auftr_block_at(s, 5)->retval), 0);
}

TEST(SimJobs, PollDeliversOnlyTakenResults)
{
    sim_server srv("");
    ASSERT_TRUE(srv.proc.start());
    shm_segment* s = srv.seg();
    int p = mbox_open(s, 4711);
    int w = mbox_open(s, 4711);
    int missing = mbox_open(s, 4711);
    ASSERT_GE(p, 0);
    ASSERT_GE(w, 0);
    ASSERT_GE(missing, 0);

    std::memset(buffer_of(s, w), 5, 4);
    ASSERT_EQ(run_job(s, w, {CMD_WRITE, 'D', 20, 0, 4, 1}), 2);
    issue_job(s, p, {CMD_POLL, 'D', 20, 0, 4, 1, 100});
    issue_job(s, missing, {CMD_POLL, 'D', 20, 0, 4, 4, 100});
    ASSERT_EQ(wait_retval(s, p), 3);
    EXPECT_EQ(buffer_of(s, p)[3], 5);

    // Not taken: new data must not overwrite the result.
    std::memset(buffer_of(s, w), 9, 4);
    ASSERT_EQ(run_job(s, w, {CMD_WRITE, 'D', 20, 0, 4, 1}), 2);
    usleep(400000);
    EXPECT_EQ(shm_load(auftr_block_at(s, p)->retval), 3);
    EXPECT_EQ(buffer_of(s, p)[3], 5);

    shm_store(auftr_block_at(s, p)->retval, 0);  // taken
    ASSERT_EQ(wait_retval(s, p), 3);
    EXPECT_EQ(buffer_of(s, p)[3], 9);
    EXPECT_EQ(shm_load(auftr_block_at(s, p)->command), CMD_POLL);

    // A poll on a missing block reports -3 every period and goes on.
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(wait_retval(s, missing), -3);
        EXPECT_EQ(auftr_block_at(s, missing)->status, 233);
        EXPECT_EQ(shm_load(auftr_block_at(s, missing)->command), CMD_POLL);
        shm_store(auftr_block_at(s, missing)->retval, 0);
    }

    // Close releases the block.
    shm_store(auftr_block_at(s, p)->command, CMD_CLOSE);
    // The server marks the block free first and clears ptr and pid right
    // after, so wait for the whole release rather than for the mark alone.
    auftr_block* closed = auftr_block_at(s, p);
    ASSERT_TRUE(wait_until([&] { return shm_load(closed->command) == CMD_FREE; }, 2000));
    EXPECT_TRUE(wait_until([&] { return shm_load(closed->ptr) == -1; }, 2000));
    EXPECT_TRUE(wait_until([&] { return shm_load(closed->pid) == 0; }, 2000));
}

}  // namespace
