// Close jobs of a CPU number without a PLC through qxtcp_server's job pass,
// on a segment in memory: the client may write its close at any moment of
// the pass, and the block may show any aktiv.
#include <gtest/gtest.h>

#include "result_codes.h"
#include "segment_fixture.h"
#include "server_profile.h"
#include "tcp_jobs.h"
#include "tcp_link_table.h"

namespace {

constexpr uint8_t no_plc_cpu = 7;

// The test plays the clients: the one of block `closing` writes its close
// when the pass calls close_now, the one of block `copying` lets go of
// its buffer while the pass serves the links.
int closing = -1;
int copying = -1;
void close_now(int)
{
    if (closing < 0) return;
    auftr_block& b = shm_base->blocks[closing];
    shm_store(b.retval, RET_RUNNING);
    shm_store(b.command, CMD_CLOSE);
    closing = -1;
}

void no_service(int) {}
void copy_done(int)
{
    if (copying >= 0) shm_store(shm_base->blocks[copying].caccess, uint8_t{0});
    copying = -1;
}

class TcpCloseJobs : public SegmentTest {
protected:
    void SetUp() override
    {
        SegmentTest::SetUp();
        ipag_reset_all();
        // CPU 0 has a PLC (not connected yet): only closes of CPU 7 are left to the pass.
        ipag_table[0].defined = 1;
        tcp_jobs_forget();
        closing = copying = -1;
    }
    void TearDown() override
    {
        ipag_reset_all();
        tcp_jobs_forget();
        SegmentTest::TearDown();
    }

    // A block whose fetch for CPU 7 was refused, as the client finds it.
    int refused_block(int32_t pid)
    {
        const int i = open_block(pid);
        EXPECT_GE(i, 0);
        auftr_block& b = blk(i);
        b.block_typ = 'D';
        b.db_nr = 12;
        b.count = 2;
        b.rcpu = no_plc_cpu;
        shm_store(b.retval, RET_RUNNING);
        shm_store(b.command, CMD_FETCH);
        tcp_job_steps(no_service);
        EXPECT_EQ(shm_load(b.retval), RET_PLC_NOT_DEFINED);
        EXPECT_EQ(shm_load(b.command), CMD_IDLE);
        return i;
    }

    // Bounded: passes until block i is free again.
    bool released_within_passes(int i)
    {
        for (int pass = 0; pass < 3; ++pass) {
            if (shm_load(blk(i).command) == CMD_FREE) return true;
            tcp_job_steps(no_service);
        }
        return shm_load(blk(i).command) == CMD_FREE;
    }
};

TEST_F(TcpCloseJobs, CloseWrittenWhileThePassDeliversIsReleased)
{
    const int i = refused_block(100);
    // Another block's result waits for its client's copy to end; it ends
    // while the links are served, so the result goes out after the pass
    // has looked for closes and before it refuses the jobs of CPUs
    // without a PLC. The close is written just then.
    const int other = open_block(101);
    ASSERT_GE(other, 0);
    own_blocks[other].result = job_result{RET_FETCH_DONE, 0, 0};
    own_blocks[other].pending = 1;
    shm_store(blk(other).caccess, uint8_t{1});
    copying = other;
    job_rules_in_force.after_delivery = close_now;
    closing = i;
    tcp_job_steps(copy_done);
    ASSERT_EQ(closing, -1) << "the result did not go out";
    EXPECT_NE(shm_load(blk(i).retval), RET_PLC_NOT_DEFINED);
    EXPECT_TRUE(released_within_passes(i)) << "command " << int{shm_load(blk(i).command)};
}

TEST_F(TcpCloseJobs, CloseIsReleasedWhateverAktivShows)
{
    for (const uint8_t aktiv : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(int{aktiv});
        const int i = refused_block(100 + aktiv);
        shm_store(blk(i).aktiv, aktiv);
        closing = i;
        close_now(0);
        EXPECT_TRUE(released_within_passes(i)) << "command " << int{shm_load(blk(i).command)};
    }
}

}  // namespace
