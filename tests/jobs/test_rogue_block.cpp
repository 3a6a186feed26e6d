// A client may write anything into its job block. Whatever it writes, the
// server copies only inside that block's own buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "segment_fixture.h"

namespace {

// Three clients hold blocks 0 to 2; the tests scribble mainly on block 1 and then run the server's
// copy, delivery, release and collection steps. The expected outcome follows own_blocks, the
// server's private record, and not the ptr and laenge a client can reach. SetUp gives the segment,
// the mirror and block 1's part of the mirror different byte patterns, so expect_rest_untouched
// can find a byte that was changed outside block 1.
class RogueBlock : public SegmentTest {
protected:
    void SetUp() override
    {
        SegmentTest::SetUp();
        for (int k = 0; k < 3; ++k) ASSERT_EQ(open_block(60 + k), k);
        memset(seg->shm_data, 0xA5, shm_data_size);
        memset(mirror.data(), 0x5A, shm_data_size);
        // Must follow the fill of the whole mirror, which would wipe it out.
        memset(job_mirror_buffer(1), 0x77, 65536);
    }
    // Every byte outside block 1's own buffer is still what SetUp wrote.
    void expect_rest_untouched()
    {
        // The limits come from the server's record, since the tests put nonsense into the block's
        // own ptr and laenge.
        const int32_t lo = own_blocks[1].ptr, hi = own_blocks[1].ptr + own_blocks[1].len;
        for (int32_t k = 0; k < shm_data_size; ++k) {
            if (k >= lo && k < hi) continue;
            if (seg->shm_data[k] != 0xA5 || mirror[k] != 0x5A) {
                ADD_FAILURE() << "byte " << k << " changed";
                // One report is enough; a stray copy could otherwise produce tens of thousands of
                // them.
                return;
            }
        }
    }
};

TEST_F(RogueBlock, SpanCheckTable)
{
    // 65534 + 2 ends exactly at 65536 and fits; 65535 + 2 is one byte too far. INT_MAX + INT_MAX
    // does not fit into 32 bits, so the check cannot rest on a plain 32-bit sum. Block 5 is not
    // open and has no buffer, while -1 and 64 lie outside the table.
    struct {
        int i;
        int32_t offset, count;
        bool ok;
    } cases[] = {{1, 0, 0, true},        {1, 0, 65536, true},     {1, 65534, 2, true},
                 {1, 0, 65537, false},   {1, 65535, 2, false},    {1, -1, 1, false},
                 {1, 0, -1, false},      {1, INT_MAX, INT_MAX, false}, {1, 1, INT_MAX, false},
                 {5, 0, 1, false},       {-1, 0, 1, false},       {64, 0, 1, false}};
    for (auto c : cases)
        EXPECT_EQ(job_span_ok(c.i, c.offset, c.count), c.ok) << c.i << " " << c.offset << " " << c.count;
    EXPECT_EQ(job_seg_buffer(5), nullptr);
    EXPECT_EQ(job_mirror_buffer(64), nullptr);
}

TEST_F(RogueBlock, AbsurdFieldsNeverMoveBytesOutsideTheBuffer)
{
    const int32_t counts[] = {1000000, 65537, -1, INT_MIN, INT_MAX};
    for (int32_t count : counts) {
        SCOPED_TRACE(count);
        auftr_block& b = blk(1);
        // Just 4304 bytes before the end of the data area, so a copy that believed ptr would soon
        // run past it.
        b.ptr = 4190000;
        b.laenge = 1 << 30;
        b.start = -5;
        b.count = count;
        // Without this the RET_BUFFER_TOO_SMALL of the previous round would count as untaken and
        // hold the delivery back.
        b.retval = 0;
        EXPECT_FALSE(job_copy_to_segment(1, count));
        EXPECT_FALSE(job_copy_to_mirror(1, count));
        own_blocks[1].result = job_result{1, 0, 0};
        own_blocks[1].pending = 1;
        poll_and_delivery();
        EXPECT_EQ(b.retval, RET_BUFFER_TOO_SMALL);
        // A bad count uses the result up as an error; it does not stay pending for another try.
        EXPECT_EQ(own_blocks[1].pending, 0);
        EXPECT_EQ(b.saccess, 0);
    }
    EXPECT_EQ(job_seg_buffer(1)[0], 0xA5);  // nothing copied into the buffer either
    expect_rest_untouched();
}

TEST_F(RogueBlock, FittingCountStaysInsideTheOwnBufferWhateverPtrSays)
{
    blk(1).ptr = 0;  // points at block 0's buffer
    // The full buffer length is still allowed, and the check of byte 65535 below shows that the
    // last byte came across.
    blk(1).count = 65536;
    own_blocks[1].result = job_result{1, 0, 0};
    own_blocks[1].pending = 1;
    poll_and_delivery();
    EXPECT_EQ(blk(1).retval, 1);
    EXPECT_EQ(job_seg_buffer(1)[65535], 0x77);
    expect_rest_untouched();
}

TEST_F(RogueBlock, ReleaseAndCollectionGoByTheOwnRecord)
{
    // Fills the table so that no space is left. Releasing 0 and 2 then gives two gaps with block
    // 1's buffer between them.
    for (int k = 3; k < 64; ++k) ASSERT_EQ(open_block(200 + k), k);
    blk(1).ptr = -7;
    blk(1).laenge = 12;
    blk(2).ptr = 0;
    blk(2).laenge = shm_data_size;
    release_block(0);
    release_block(2);
    // Two free chunks of 65536 are not one of 131072: collection.
    EXPECT_EQ(alloc_buffer_gc(131072), 62 * 65536);
    // The 62 remaining buffers close up in order: block 1 moves from 65536 to 0 and block 3 from
    // 196608 to 65536. The collection also rewrites the scribbled ptr and laenge with the true
    // values.
    EXPECT_EQ(blk(1).ptr, 0);
    EXPECT_EQ(blk(1).laenge, 65536);
    EXPECT_EQ(blk(3).ptr, 65536);
    EXPECT_EQ(job_seg_buffer(1)[100], 0xA5);
    EXPECT_EQ(job_seg_buffer(1)[0], 0xA5);

    blk(1).ptr = 3000000;
    blk(1).laenge = -1;
    release_block(1);
    // The 131072 bytes at the end are still allocated, so block 1's buffer is the one free chunk.
    EXPECT_EQ(used_free_list(), (std::vector<std::pair<int32_t, int32_t>>{{0, 65536}}));
}

TEST_F(RogueBlock, ScribbledTimersCountAsRunOut)
{
    const int64_t ends[] = {INT64_MAX, INT64_MIN, INT64_MAX / 3, -(INT64_MAX / 3)};
    release_block(1);
    ASSERT_EQ(open_block(61, 5), 1);
    for (int64_t end : ends) {
        blk(1).command = CMD_POLL;
        blk(1).aktiv = 0;
        blk(1).poll_time = 1000;
        blk(1).poll_timer.end = end;
        blk(1).release_timer.end = end;
        EXPECT_FALSE(seg_timer_running(&blk(1).release_timer));
        poll_and_delivery();
        EXPECT_EQ(blk(1).aktiv, 2);  // poll fell due
        for (int k = 0; k < 64; ++k) release_timeout_check();
        EXPECT_EQ(blk(1).command, CMD_FREE);  // released: its only block ran out
        ASSERT_EQ(open_block(61, 5), 1);
    }
}

// pid and release_time in the segment only show what the open gave: a
// client that rewrites them neither has a block of no release time
// released by time-out, nor another client's block released with its own.
TEST_F(RogueBlock, ScribbledOwnerAndReleaseTimeAreNotTheServers)
{
    blk(1).release_time = 1;
    blk(1).release_timer.end = 0;
    for (int k = 0; k < 64; ++k) release_timeout_check();
    EXPECT_EQ(blk(1).command, CMD_IDLE);
    blk(2).pid = 60;  // block of client 62 made to look like 60's
    EXPECT_EQ(release_all(60), 2);
    EXPECT_EQ(blk(0).command, CMD_FREE);
    EXPECT_EQ(blk(2).command, CMD_IDLE);
    EXPECT_EQ(release_all(62), 2);
    EXPECT_EQ(blk(2).command, CMD_FREE);
}

TEST_F(RogueBlock, CommandsOnBlocksThatWereNeverOpened)
{
    blk(9).command = CMD_CLOSE;  // a free block made to look closed
    busy_pass = true;
    EXPECT_EQ(select_job(), 9);
    // Block 9 has no buffer to give back, so the total must still lack just the three open ones.
    close_block(9);
    EXPECT_EQ(free_total(), shm_data_size - 3 * 65536);

    // Opening over block 1 takes a new buffer. If the old one were forgotten, four buffers would
    // be missing from the total and not three.
    blk(1).command = CMD_FREE;  // an open block made to look free
    ASSERT_EQ(open_block(99), 1);
    EXPECT_EQ(free_total(), shm_data_size - 3 * 65536);  // the old buffer was taken back first
}

}  // namespace
