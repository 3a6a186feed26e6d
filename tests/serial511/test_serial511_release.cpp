// A client that gives its job block back while a long DB read runs on a
// silent line: the job stops at its next exchange, adds nothing to the
// block, and the server takes the next job.
#include <unistd.h>

#include "as511_fixture.h"
#include "sim_client.h"

namespace {

class As511Release : public As511Test {};

TEST_F(As511Release, ReleaseAllInTheMiddleOfADbRead)
{
    // A DB read on a silent line would try for 12 s.
    ASSERT_NO_FATAL_FAILURE(start({"--silent", "--db", "10:100:0x2000", "--dx", "20:100:0x3000"}));
    shm_segment* seg = server_->segment();
    const int32_t other = getpid() + 100000;
    const int b = mbox_open(seg, other);
    ASSERT_GE(b, 0);
    const unsigned char h = open_handle();
    issue_job(seg, b, {CMD_FETCH, 'D', 10, 0, 200});
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->blocks[b].aktiv) == 1; }, 5000));
    EXPECT_EQ(mbox_release_all(seg, other, static_cast<uint8_t>(b)), 2);

    // Well before the read's 12 s are up the released job has ended and the
    // next one runs (and fails as a DX read on a silent line does).
    unsigned char st = 0, kst = 0;
    uint8_t data[8] = {};
    EXPECT_EQ(qxm_fetch(0, h, data, 'X', 20, 0, 4, no_km, no_km_bit, 0, 9, &st, &kst), -60);
    EXPECT_EQ(kst, 12);
    EXPECT_EQ(shm_load(seg->blocks[b].command), CMD_FREE);
    EXPECT_NE(shm_load(seg->blocks[b].retval), -60);
    EXPECT_EQ(seg->blocks[b].tot_recv, 0);
    EXPECT_EQ(seg->blocks[b].n_recv, 0);
}

}  // namespace
