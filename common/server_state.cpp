#include "server_state.h"

namespace {
// The mirror lives for the whole process; a static array needs no start-up
// allocation that could fail after the segment already exists.
uint8_t mirror_area[shm_data_size];
}  // namespace

shm_segment* shm_base = nullptr;
uint8_t* shm_mirror = mirror_area;
volatile sig_atomic_t shutdown_reason = 0;
