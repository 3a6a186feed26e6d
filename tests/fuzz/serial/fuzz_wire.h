// The serial port's input path fed from the fuzzer: the bytes are what the
// line delivers (parity-mark escapes included), handed over in chunks the
// way reads find them. The monotonic clock of the whole process is virtual
// and moves on only while the line stays quiet, so every time-out of the
// port and of the tick timers ends at once and the same input always takes
// the same course.
#pragma once

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "serial_port.h"

namespace fuzz_wire {

inline const uint8_t* line_data = nullptr;
inline size_t line_size = 0;
inline size_t line_at = 0;
inline size_t chunk = 1;      // bytes per read that finds any
inline int64_t now_ns = 1000000000;  // never 0: tick timers take 0 as unset

// The PLC answers what it was sent: a read that must not wait (the drain
// before a send) finds nothing new, only what an earlier read took in with
// its chunk. A read with nothing left waits its whole time on the virtual
// clock.
inline int read(uint8_t* buf, int n, int wait_ms)
{
    if (wait_ms > 0 && line_at < line_size) {
        size_t k = line_size - line_at;
        if (k > chunk) k = chunk;
        if (k > static_cast<size_t>(n)) k = static_cast<size_t>(n);
        std::memcpy(buf, line_data + line_at, k);
        line_at += k;
        return static_cast<int>(k);
    }
    now_ns += int64_t{wait_ms > 0 ? wait_ms : 1} * 1000000;
    return 0;
}

inline const serial_input_source source = {read};

// Line bytes for the next run; the port forgets what it read ahead.
inline void feed(const uint8_t* data, size_t size, size_t chunk_bytes)
{
    line_data = data;
    line_size = size;
    line_at = 0;
    chunk = chunk_bytes > 0 ? chunk_bytes : 1;
    serial_set_input_source(&source);
}

inline int64_t now_ms() { return now_ns / 1000000; }

}  // namespace fuzz_wire

// Replaces the C library's: the monotonic clock is the virtual one, every
// other clock (the fuzzer's own time limits) the kernel's.
extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept
{
    if (id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_BOOTTIME) {
        ts->tv_sec = static_cast<time_t>(fuzz_wire::now_ns / 1000000000);
        ts->tv_nsec = static_cast<long>(fuzz_wire::now_ns % 1000000000);
        return 0;
    }
    return static_cast<int>(syscall(SYS_clock_gettime, id, ts));
}
