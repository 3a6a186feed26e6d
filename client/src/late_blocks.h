// Job blocks a server gives after the open that asked for them gave up:
// the server may have read the open command just before the client took
// it back. Such a block carries the program's pid but no handle; it is
// put into a closed handle entry and closed as any handle is.
#pragma once

#include <cstdint>

#include "client_state.h"

// Bit i set: block i belongs to pid.
uint64_t blocks_of(shm_segment* seg, int32_t pid);

// Closes every block of the slot's pid that is neither in `before` (its
// blocks when the open began) nor held by a handle of the slot.
void close_late_blocks(int server, uint64_t before, int timeout_s);

// The server had not let the mailbox go when the open gave up: the check
// is made again when the slot detaches.
void late_blocks_remember(int server, uint64_t before);
void late_blocks_at_detach(int server, int timeout_s);
void late_blocks_forget(int server);
