// When a connection next needs its machine run while it waits on its own
// timers: the pass sleeps until the earliest of these instead of looking
// every millisecond for a pause or a connect that ends seconds later.
#pragma once

#include <cstdint>
#include <limits>

#include "tcp_link_table.h"

inline constexpr int64_t conn_no_deadline = std::numeric_limits<int64_t>::max();
// A state that may come back without a pause (closing after a socket or
// bind failure) is looked at again after this long, as it always was.
inline constexpr int64_t conn_step_look_us = 1000;

// For a connection that only its timers, its socket or the next pass move
// (no socket yet, connecting, the connect and retry pauses, closing, idle
// without a job, not in use): microseconds until its state must be
// stepped, 0 once its timer has run out, conn_no_deadline when only its
// socket or a new job ends the state. -1 while a job or a protocol
// exchange is under way: those keep their own waits.
int64_t conn_quiet_us(const ip_conn& c);
