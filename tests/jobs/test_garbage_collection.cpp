// Garbage collection compacts the open buffers in block order and keeps
// every buffer's bytes; pending blocks keep the mirror's newer data.
#include <gtest/gtest.h>

#include <cstring>

#include "segment_fixture.h"

namespace {

class GarbageCollection : public SegmentTest {
protected:
    // Opens all 64 blocks, fills each buffer with its own byte, then closes
    // two blocks that are not neighbours so that the free space is split.
    void open_all_and_punch_holes()
    {
        for (int k = 0; k < 64; ++k) ASSERT_EQ(open_block(1000 + k), k);
        for (int k = 0; k < 64; ++k) memset(job_seg_buffer(k), fill(k), 65536);
        release_block(3);
        release_block(10);
        ASSERT_EQ(used_free_list(), (std::vector<std::pair<int32_t, int32_t>>{{3 * 65536, 65536}, {10 * 65536, 65536}}));
    }
    static uint8_t fill(int k) { return static_cast<uint8_t>(k + 1); }

    static bool all_bytes(const uint8_t* p, uint8_t v, int n)
    {
        for (int k = 0; k < n; ++k)
            if (p[k] != v) return false;
        return true;
    }
};

TEST_F(GarbageCollection, CompactsInBlockOrderAndKeepsData)
{
    open_all_and_punch_holes();
    memset(job_mirror_buffer(20), 0xEE, 65536);  // newest poll data, not yet delivered
    own_blocks[20].pending = 1;

    EXPECT_EQ(alloc_buffer(131072), -2);
    EXPECT_EQ(alloc_buffer_gc(131072), 62 * 65536);

    int rank = 0;
    for (int k = 0; k < 64; ++k) {
        if (k == 3 || k == 10) {
            EXPECT_EQ(blk(k).ptr, -1);
            continue;
        }
        SCOPED_TRACE(k);
        EXPECT_EQ(blk(k).ptr, rank * 65536);
        EXPECT_EQ(own_blocks[k].ptr, rank * 65536);
        EXPECT_EQ(blk(k).laenge, 65536);
        EXPECT_EQ(blk(k).saccess, 0);
        uint8_t want = k == 20 ? 0xEE : fill(k);
        EXPECT_TRUE(all_bytes(job_seg_buffer(k), want, 65536));
        EXPECT_EQ(memcmp(job_seg_buffer(k), job_mirror_buffer(k), 65536), 0);
        ++rank;
    }
    EXPECT_TRUE(used_free_list().empty());
}

TEST_F(GarbageCollection, GoesOnAfterItsWaitWhenAClientHoldsABlock)
{
    open_all_and_punch_holes();
    const int64_t saved = gc_wait_limit_ms;
    gc_wait_limit_ms = 50;
    blk(7).caccess = 1;
    EXPECT_EQ(alloc_buffer_gc(131072), 62 * 65536);
    gc_wait_limit_ms = saved;
    EXPECT_EQ(blk(7).saccess, 0);
    EXPECT_TRUE(all_bytes(job_seg_buffer(7), fill(7), 65536));
}

TEST_F(GarbageCollection, NotEnoughSpaceGivesMinusOneWithoutMovingAnything)
{
    open_all_and_punch_holes();
    EXPECT_EQ(alloc_buffer_gc(3 * 65536), -1);
    EXPECT_EQ(blk(11).ptr, 11 * 65536);
}

}  // namespace
