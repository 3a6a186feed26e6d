#include "tick_timer.h"

#include <unistd.h>

#include <cstdint>
#include <ctime>

int64_t clocks_p_sec = 0;

namespace {

void ensure_rate()
{
    if (clocks_p_sec <= 0) clocks_p_sec = sysconf(_SC_CLK_TCK);
    if (clocks_p_sec <= 0) clocks_p_sec = 100;
}

// The monotonic clock counted in the ticks of times(): the same unit and
// granularity, so every time-out keeps its length, for a vDSO call instead
// of a system call in every pass. Only the server reads the records in the
// segment, and it sets them anew at start-up.
int64_t now_ticks()
{
    ensure_rate();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * clocks_p_sec + static_cast<int64_t>(ts.tv_nsec) * clocks_p_sec / 1000000000LL;
}

int64_t ms_per_tick() { return 1000 / clocks_p_sec; }

int64_t store_remaining(tick_timer* t)
{
    int64_t rem = (t->end - now_ticks()) * ms_per_tick();
    t->remaining = rem < 0 ? 0 : rem;
    return t->remaining;
}

}  // namespace

void timer_set(tick_timer* t, int64_t ms)
{
    t->start = now_ticks();
    ensure_rate();
    t->duration = ms;
    t->remaining = ms;
    t->end = t->start + clocks_p_sec * ms / 1000;
}

int64_t timer_read(tick_timer* t)
{
    ensure_rate();
    return store_remaining(t);
}

int64_t timer_wait(tick_timer* t, int64_t ms)
{
    timer_set(t, ms);
    sleep_ms(static_cast<int32_t>(ms));
    return store_remaining(t);
}

int64_t mono_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t timer_us_left(const tick_timer* t)
{
    ensure_rate();
    if (t->end <= 0) return 0;
    if (t->end > INT64_MAX / 1000000000LL) return INT64_MAX;
    // The first nanosecond at which now_ticks() reaches the deadline.
    const int64_t expiry_ns = (t->end * 1000000000LL + clocks_p_sec - 1) / clocks_p_sec;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t left_ns = expiry_ns - (static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    return left_ns <= 0 ? 0 : (left_ns + 999) / 1000;
}

int64_t timer_start(tick_timer* t)
{
    ensure_rate();
    t->start = now_ticks();
    return t->start;
}

int64_t timer_elapsed(const tick_timer* t)
{
    ensure_rate();
    return (now_ticks() - t->start) * ms_per_tick();
}

void sleep_ms(int32_t ms)
{
    if (ms <= 0) return;
    usleep(static_cast<useconds_t>(static_cast<uint32_t>(ms) * 1000u));
}
