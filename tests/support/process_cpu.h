// What a process has spent of the CPU, to tell a wait from a busy loop.
#pragma once

#include <sys/types.h>

#include <cstdint>

// User and system time of pid so far in ms (from /proc/PID/stat); -1 when
// it cannot be read.
int64_t process_cpu_ms(pid_t pid);
// How often the main thread of pid has gone to sleep so far (its
// voluntary context switches, from /proc/PID/status): its wake-ups. -1
// when it cannot be read.
int64_t process_wakeups(pid_t pid);
// Monotonic wall clock in ms.
int64_t wall_ms();
