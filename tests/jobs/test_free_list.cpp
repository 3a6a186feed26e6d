// Best fit, cut from the low end, sorted and merged returns, refusals that
// leave the list as it was.
#include <gtest/gtest.h>

#include <vector>

#include "buffer_alloc.h"
#include "segment_fixture.h"

namespace {

using chunks = std::vector<std::pair<int32_t, int32_t>>;

// The requested size has no influence: zero, negative and oversized requests give 65536 as well.
TEST(FreeList, BufferSizeIsAlwaysTheFixedSize)
{
    for (int32_t req : {0, 1, 300, 65536, 65537, -5, 4194304}) EXPECT_EQ(buffer_size(req), 65536);
}

// 64 buffers of 65536 bytes are exactly the 4194304 bytes of the area, so the 65th request fails
// with -1.
TEST(FreeList, SixtyFourAllocationsFillTheAreaInOrder)
{
    reset_free_list();
    for (int k = 0; k < 64; ++k) ASSERT_EQ(alloc_buffer(65536), k * 65536);
    EXPECT_TRUE(used_free_list().empty());
    EXPECT_EQ(free_total(), 0);
    EXPECT_EQ(alloc_buffer(65536), -1);
}

// Chunks are address and size pairs; result is the address found, -1 for a refusal or too little
// space, or -2 when only compaction could help.
struct alloc_case {
    const char* name;
    chunks before;
    int32_t size;
    int32_t result;
    chunks after;
};

// For 100 bytes out of chunks of 120, 110 and 50, the 110 at address 200 fits closest, leaving 10
// at 300. An exact fit removes its entry. Two chunks of 100 give -2 for 150, since the total of
// 200 would do, but -1 for 250.
TEST(FreeList, AllocationCases)
{
    const alloc_case cases[] = {
        {"cut from low end", {{0, 300}}, 100, 0, {{100, 200}}},
        {"best fit wins over first fit", {{0, 300}, {400, 100}}, 100, 400, {{0, 300}}},
        {"tie takes lower address", {{0, 100}, {200, 100}, {400, 50}}, 100, 0, {{200, 100}, {400, 50}}},
        {"smallest that fits", {{0, 120}, {200, 110}, {400, 50}}, 100, 200, {{0, 120}, {300, 10}, {400, 50}}},
        {"fragmented asks for collection", {{0, 100}, {200, 100}}, 150, -2, {{0, 100}, {200, 100}}},
        {"too little in total", {{0, 100}, {200, 100}}, 250, -1, {{0, 100}, {200, 100}}},
        {"empty list", {}, 1, -1, {}},
        {"size zero refused", {{0, 100}}, 0, -1, {{0, 100}}},
    };
    for (const alloc_case& c : cases) {
        set_free_list(c.before);
        EXPECT_EQ(alloc_buffer(c.size), c.result) << c.name;
        EXPECT_EQ(used_free_list(), c.after) << c.name;
    }
}

// A result of 0 means taken back, -1 refused; after a refusal the list must equal the one before.
struct free_case {
    const char* name;
    chunks before;
    int32_t addr, size;
    int result;
    chunks after;
};

// Neighbours merge when one ends where the other starts: 250 + 50 = 300 meets the chunk at 300 and
// makes 60 bytes from 250. A return of 50 to 150 is refused because 50 to 100 is already free, and
// one starting 10 bytes before the area's end can't be 20 long.
TEST(FreeList, ReturnCases)
{
    const free_case cases[] = {
        {"between two chunks merges all three", {{0, 100}, {200, 100}}, 100, 100, 0, {{0, 300}}},
        {"right behind the last chunk extends it", {{0, 100}}, 100, 50, 0, {{0, 150}}},
        {"right before the first chunk", {{100, 50}}, 0, 100, 0, {{0, 150}}},
        {"behind a chunk, before a gap", {{0, 100}, {300, 10}}, 100, 50, 0, {{0, 150}, {300, 10}}},
        {"before a chunk, after a gap", {{0, 10}, {300, 10}}, 250, 50, 0, {{0, 10}, {250, 60}}},
        {"isolated goes in between", {{0, 10}, {100, 10}}, 50, 10, 0, {{0, 10}, {50, 10}, {100, 10}}},
        {"isolated in front", {{100, 10}}, 0, 10, 0, {{0, 10}, {100, 10}}},
        {"isolated at the end", {{0, 10}}, 500, 10, 0, {{0, 10}, {500, 10}}},
        {"into an empty list", {}, 500, 10, 0, {{500, 10}}},
        {"size zero", {{0, 100}}, 200, 0, -1, {{0, 100}}},
        {"negative size", {{0, 100}}, 200, -4, -1, {{0, 100}}},
        {"negative address", {{0, 100}}, -65536, 65536, -1, {{0, 100}}},
        {"overlaps free space", {{0, 100}}, 50, 100, -1, {{0, 100}}},
        {"returned twice", {{100, 100}}, 100, 100, -1, {{100, 100}}},
        {"beyond the data area", {}, shm_data_size - 10, 20, -1, {}},
    };
    for (const free_case& c : cases) {
        set_free_list(c.before);
        EXPECT_EQ(free_buffer(c.addr, c.size), c.result) << c.name;
        EXPECT_EQ(used_free_list(), c.after) << c.name;
    }
}

// The 64 chunks cover 0 to 10, 20 to 30 and so on, filling the table. Bytes 12 to 16 touch no
// chunk and would need a 65th entry, while 10 to 15 only lengthens the first one.
TEST(FreeList, FullListRefusesANewEntryButStillMerges)
{
    chunks full;
    for (int k = 0; k < 64; ++k) full.emplace_back(k * 20, 10);
    set_free_list(full);
    EXPECT_EQ(free_buffer(12, 4), -1);
    EXPECT_EQ(used_free_list(), full);

    EXPECT_EQ(free_buffer(10, 5), 0);
    full[0].second = 15;
    EXPECT_EQ(used_free_list(), full);

    EXPECT_EQ(free_buffer(15, 5), 0);  // closes the gap: two entries become one
    EXPECT_EQ(used_free_list().size(), 63u);
    EXPECT_EQ(used_free_list()[0], std::make_pair(0, 30));
}

// The first loop mixes isolated returns (5, 63, 0) with merges on either side, until 3 joins 0 to
// 2 with 4 to 6. The second then grows that chunk upwards, and 61 closes the last gap to 62 and
// 63.
TEST(FreeList, ReturningEverythingInAnyOrderRebuildsOneChunk)
{
    reset_free_list();
    for (int k = 0; k < 64; ++k) ASSERT_EQ(alloc_buffer(65536), k * 65536);
    const int order[] = {5, 63, 0, 6, 62, 1, 4, 2, 3};
    for (int k : order) ASSERT_EQ(free_buffer(k * 65536, 65536), 0);
    for (int k = 7; k < 62; ++k) ASSERT_EQ(free_buffer(k * 65536, 65536), 0);
    EXPECT_EQ(used_free_list(), (chunks{{0, shm_data_size}}));
}

}  // namespace
