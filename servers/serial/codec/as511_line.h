// The serial line and the clock as the AS511 exchanges see them. The
// port layer fills in the line; tests fill in a scripted fake. Nothing
// here owns a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

struct as511_line {
    void* ctx;
    // Writes n bytes and waits until they have left; failures are ignored.
    void (*write_bytes)(void* ctx, const uint8_t* bytes, size_t n);
    // The next byte 0..255 within timeout_ms, or a negative code
    // (time-out, break, parity or framing error).
    int (*read_byte)(void* ctx, int timeout_ms);
    // Discards received, unread input. May be null.
    void (*flush_input)(void* ctx);
    // Sends a break and reopens the port after a failed set-up. May be null.
    void (*restart)(void* ctx);
};

struct as511_clock {
    void* ctx;
    int64_t (*now_ms)(void* ctx);
};

// Monotonic milliseconds; ctx is unused. The default clock of a server.
int64_t as511_steady_now_ms(void* ctx);

inline int64_t as511_now(const as511_clock& c) { return c.now_ms(c.ctx); }
