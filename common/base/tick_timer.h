// Tick timers: deadlines in clock ticks (the unit of times()) of the
// monotonic clock, immune to changes of the wall clock. The record is also
// stored inside every job block.
#pragma once

#include <cstdint>

struct tick_timer {
    int64_t start;      // ticks when set or started
    int64_t end;        // deadline in ticks
    int64_t duration;   // ms the timer was set with
    int64_t remaining;  // ms left at the last read; 0 once expired
};

extern int64_t clocks_p_sec;

void timer_set(tick_timer* t, int64_t ms);
// Remaining ms, never below 0; a result below 1 means expired.
int64_t timer_read(tick_timer* t);
// Sets the timer, sleeps ms, returns what remains.
int64_t timer_wait(tick_timer* t, int64_t ms);
// The monotonic clock in microseconds, for pauses that are not tick timers.
int64_t mono_us();
// Microseconds until timer_read() first reports the timer expired; 0 once it has.
int64_t timer_us_left(const tick_timer* t);
int64_t timer_start(tick_timer* t);
int64_t timer_elapsed(const tick_timer* t);
void sleep_ms(int32_t ms);
