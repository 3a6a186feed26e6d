// What a server keeps beside the segment: where it is attached, its private
// mirror of the data area, and the per-block pending results.
#pragma once

#include <csignal>
#include <cstdint>

#include "segment_layout.h"

extern shm_segment* shm_base;   // attached segment, null before start-up
extern uint8_t* shm_mirror;     // shm_data_size bytes, same offsets as shm_data
extern uint8_t pending[shm_auftr_blocks_anz];

// 0 running; 1 shutdown command from the monitor; 2 signal.
extern volatile sig_atomic_t shutdown_reason;
