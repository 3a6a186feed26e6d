// A client that gives its job block back while a long job runs on the
// line: the job stops at its next 3964R attempt and leaves the block alone,
// and the next job finds a working line.
#include <unistd.h>

#include "serial_fixture.h"
#include "sim_client.h"

namespace {

class SerialRelease : public SerialTest {};

TEST_F(SerialRelease, ReleaseAllInTheMiddleOfAFetch)
{
    // The first telegram's reaction never comes: the job stays in its first
    // chunk's receive attempts (2 s each, the mailbox served at every one)
    // for 12 s, so the release lands in the middle of the job however late
    // this test gets to write it.
    ASSERT_NO_FATAL_FAILURE(start({"--fault", "no-reaction", "--fault-count", "1"}));
    shm_segment* seg = server_->segment();
    const int32_t other = getpid() + 100000;
    const int b = mbox_open(seg, other);
    ASSERT_GE(b, 0);
    // Opened first, so that it cannot be given the released block.
    unsigned char h = open_handle();
    issue_job(seg, b, {CMD_FETCH, 'D', 10, 0, 512});
    ASSERT_TRUE(plc_->wait_lines("TEL", 1));
    EXPECT_EQ(mbox_release_all(seg, other, static_cast<uint8_t>(b)), 2);

    uint8_t data[2];
    EXPECT_EQ(qxm_fetch(0, h, data, 'D', 11, 0, 1, 255, 15, 0, 20, nullptr, nullptr), 0);
    EXPECT_EQ(data[0], 11);
    // The released block stayed free; its job did not run to its end and
    // wrote nothing into it.
    EXPECT_EQ(shm_load(seg->blocks[b].command), CMD_FREE);
    EXPECT_NE(shm_load(seg->blocks[b].retval), 1);
    EXPECT_EQ(seg->blocks[b].tot_send, 0);
    EXPECT_EQ(seg->blocks[b].n_send, 0);
    EXPECT_EQ(seg->blocks[b].tot_recv, 0);
    // The released job's first telegram, then the next job's: no second chunk.
    EXPECT_EQ(plc_->lines("TEL").size(), 2u);
}

}  // namespace
