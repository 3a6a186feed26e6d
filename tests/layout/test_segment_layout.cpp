// The layout is fixed at compile time; these tests pin what static_assert
// cannot: the byte views of shared values and the accessors on real bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "segment_layout.h"

// The layout tests store values through the typed fields of a zeroed segment and read them back
// through a byte pointer, which shows the offset, byte order and sign that another program mapping
// the same memory meets. The range check works on plain numbers alone.
TEST(SegmentLayout, ShutdownMarkReadsAsSignedAndUnsigned)
{
    auto seg = std::make_unique<shm_segment>();
    std::memset(seg.get(), 0, sizeof(shm_segment));
    shm_store(seg->hdr.com_ret, RET_SHUTDOWN);
    const auto* raw = reinterpret_cast<const uint8_t*>(seg.get());
    // -100 in one byte is 256 - 100 = 156.
    EXPECT_EQ(raw[1549], 156);
    EXPECT_EQ(shm_load(seg->hdr.com_ret), -100);
}

TEST(SegmentLayout, FieldsLandOnTheirBytes)
{
    auto seg = std::make_unique<shm_segment>();
    std::memset(seg.get(), 0, sizeof(shm_segment));
    const auto* raw = reinterpret_cast<const uint8_t*>(seg.get());
    shm_store(seg->hdr.request_pid, 0x01020304);
    EXPECT_EQ(raw[1540], 0x04);  // little-endian
    EXPECT_EQ(raw[1543], 0x01);
    shm_store(auftr_block_at(seg.get(), 5)->command, CMD_PRIO_WRITE);
    // Blocks are 160 bytes apart and begin with the command, so block 5 starts at 1568 + 800 =
    // 2368.
    EXPECT_EQ(raw[1568 + 5 * 160], 22);
    shm_store(seg->snap.snap_nr, -1);
    EXPECT_EQ(raw[11808], 0xff);
    seg->blocks[3].ptr = 65536;
    EXPECT_EQ(block_buffer(seg.get(), 3), raw + 11976 + 65536);
}

TEST(SegmentLayout, BufferRangeCheck)
{
    // 4128768 + 65536 is exactly shm_data_size, 4194304, and one byte more is refused. An empty
    // range at the very end is still valid.
    struct { int32_t ptr, len; bool ok; } cases[] = {
        {0, 65536, true},          {4128768, 65536, true},  {4128769, 65536, false},
        {-1, 65536, false},        {0, -1, false},          {shm_data_size, 0, true},
        {0x7fffffff, 0x7fffffff, false},
    };
    for (auto& c : cases) EXPECT_EQ(ptr_is_valid(c.ptr, c.len), c.ok) << c.ptr << " " << c.len;
}
