// A server's view of a segment without real shared memory: a zeroed
// segment on the heap, a mirror, and the job blocks freshly initialised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "buffer_alloc.h"
#include "job_blocks.h"
#include "segment_layout.h"
#include "server_state.h"

class SegmentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    shm_header& hdr() { return seg->hdr; }
    auftr_block& blk(int i) { return seg->blocks[i]; }

    // The client's side of an open: returns the block number, or the
    // negative com_ret. Drives mailbox_service in between like the server.
    int open_block(int32_t pid, int32_t release_time = -1);
    // The client's side of a release-all; returns com_ret.
    int release_all(int32_t pid, uint8_t ablck = 0);

    std::unique_ptr<shm_segment> seg;
    std::vector<uint8_t> mirror;

private:
    uint8_t* saved_mirror = nullptr;
};

// Entries of the free list up to the end marker.
std::vector<std::pair<int32_t, int32_t>> used_free_list();
void set_free_list(const std::vector<std::pair<int32_t, int32_t>>& chunks);
