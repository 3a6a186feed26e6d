// Opening and releasing job blocks of a running qxx_sim through the mailbox.
#include <gtest/gtest.h>

#include "sim_client.h"

namespace {

TEST(SimMailbox, OpensUntilNoBlockIsFreeThenReleaseAll)
{
    sim_server srv("SIMBLOCK\nDELDBS\nGENDB CPU 0 DB 3 SIZE 10\nEND\n");
    ASSERT_TRUE(srv.proc.start());
    shm_segment* s = srv.seg();
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        ASSERT_EQ(mbox_open(s, 100), i);
        auftr_block* b = auftr_block_at(s, i);
        EXPECT_EQ(b->ptr, i * 65536);
        EXPECT_EQ(b->laenge, 65536);
        EXPECT_EQ(b->pid, 100);
        EXPECT_EQ(shm_load(b->command), CMD_IDLE);
    }
    EXPECT_EQ(mbox_open(s, 101), -1);
    EXPECT_EQ(shm_load(s->hdr.ablck_nr), 255);

    // DELDBS took the default blocks away; the GENDB block is there.
    EXPECT_EQ(run_job(s, 5, {CMD_FETCH, 'D', 1, 0, 2, 0}), -23);
    EXPECT_EQ(run_job(s, 5, {CMD_FETCH, 'D', 3, 0, 10, 0}), 1);

    EXPECT_EQ(static_cast<int8_t>(mbox_release_all(s, 100, 64)), -3);
    EXPECT_EQ(mbox_release_all(s, 100, 0), 2);
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        EXPECT_EQ(shm_load(auftr_block_at(s, i)->command), CMD_FREE);
        EXPECT_EQ(auftr_block_at(s, i)->ptr, -1);
    }
    EXPECT_EQ(mbox_open(s, 102), 0);
}

TEST(SimMailbox, ReleaseTimeOutSparesAClientThatUsesOneOfItsBlocks)
{
    sim_server srv("");
    ASSERT_TRUE(srv.proc.start());
    shm_segment* s = srv.seg();
    int used = mbox_open(s, 200, 1);
    int idle = mbox_open(s, 200, 1);
    int forever = mbox_open(s, 300, -1);
    ASSERT_GE(used, 0);
    ASSERT_GE(idle, 0);
    ASSERT_GE(forever, 0);

    for (int k = 0; k < 12; ++k) {  // 2.4 s, more than twice the release time
        ASSERT_EQ(run_job(s, used, {CMD_FETCH, 'D', 1, 0, 2, 0}), 1);
        usleep(200000);
    }
    EXPECT_EQ(shm_load(auftr_block_at(s, idle)->command), CMD_IDLE);
    EXPECT_EQ(shm_load(auftr_block_at(s, used)->command), CMD_IDLE);

    // Silent now: both blocks go, the one without a release time stays.
    EXPECT_TRUE(wait_until(
        [&] {
            return shm_load(auftr_block_at(s, idle)->command) == CMD_FREE &&
                   shm_load(auftr_block_at(s, used)->command) == CMD_FREE;
        },
        5000));
    EXPECT_EQ(shm_load(auftr_block_at(s, forever)->command), CMD_IDLE);
}

}  // namespace
