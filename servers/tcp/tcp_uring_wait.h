// The pass's wait as one io_uring_enter: a futex wait on the doorbell word
// beside a poll of the epoll set, with the pass's timeout. A client's
// FUTEX_WAKE then wakes this thread itself, no waiter thread in between.
// Kernels or sandboxes that refuse the ring or its futex wait get false
// from uring_wait_open and the caller keeps the waiter thread.
#pragma once

#include <time.h>

#include <cstdint>

struct epoll_event;

// Once per process: whether this kernel takes the futex wait in a ring.
// QX_TCP_URING=0 in the environment says no, to run the fallback.
bool uring_wait_supported();

// Sets up the ring for the doorbell word and the epoll set.
bool uring_wait_open(uint32_t* doorbell, int epoll_fd);
bool uring_wait_active();

// uring_epoll_ready: the set has events, to be taken by the caller;
// uring_epoll_taken: the ring took them (kernel 6.15 on), *n of them in evs.
enum : unsigned { uring_epoll_ready = 1u, uring_rang = 2u, uring_epoll_taken = 4u };
inline constexpr int uring_max_events = 64;
// Waits up to timeout while the word still holds noted (or a wait armed
// earlier is still queued on it), or until the epoll set has events.
// Returns a mix of the flags above; 0 when the time ran out or a signal came.
// max (at most uring_max_events) is the room in evs.
unsigned uring_wait(uint32_t noted, const timespec& timeout, epoll_event* evs, int max, int* n);

// Drops the ring and its queued waits before the segment goes away.
void uring_wait_close();
