// What a server keeps beside the segment: where it is attached, its private
// mirror of the data area and the shutdown reason (the per-block record is
// own_blocks in job_blocks.h).
#pragma once

#include <csignal>
#include <cstdint>

#include "segment_layout.h"

extern shm_segment* shm_base;   // attached segment, null before start-up
extern uint8_t* shm_mirror;     // shm_data_size bytes, same offsets as shm_data

// 0 running; 1 shutdown command from the monitor; 2 signal.
extern volatile sig_atomic_t shutdown_reason;
