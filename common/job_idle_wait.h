// How long an idle pass may wait for a client's ring before it looks at
// the blocks again.
#pragma once

#include <cstdint>

// The longest wait while every open block's client rings: it bounds how
// long the first mailbox step of a client that does not ring waits to be
// seen (an old client's open then takes up to this much longer once; its
// block, unmarked, brings the short looks back).
inline constexpr int64_t ring_idle_look_us = 100000;

// unrung_us is the pass's look for clients that never ring. That holds
// while the mailbox is held, while any open block lacks its client's ring
// mark or has a command in hand, and without the wake-ups. Otherwise
// nothing can arrive unrung from a client the server serves, and the pass
// may wait up to the next release time-out, at most ring_idle_look_us.
int64_t job_idle_wait_us(int64_t unrung_us);
