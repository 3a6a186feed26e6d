// The server's allocator of the segment's data area.
#pragma once

#include <cstdint>

#include "segment_layout.h"

struct free_chunk {
    int32_t addr;
    int32_t size;
};
// Free chunks in ascending address order, packed at the front; the first
// entry with size <= 0 ends the list.
extern free_chunk free_list[shm_auftr_blocks_anz];

// How long a garbage collection waits for clients that hold a block (ms).
extern int64_t gc_wait_limit_ms;

int32_t buffer_size(int32_t requested);  // always 65536
// Offset >= 0, -1 not enough space in total, -2 enough but fragmented.
int32_t alloc_buffer(int32_t size);
// alloc_buffer with a garbage collection over shm_base and shm_mirror on -2.
int32_t alloc_buffer_gc(int32_t size);
// 0, or -1 for invalid arguments or a full list (list unchanged then).
int free_buffer(int32_t addr, int32_t size);
void reset_free_list();
// Sum of the sizes of all entries.
int64_t free_total();
