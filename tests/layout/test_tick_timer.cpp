#include <gtest/gtest.h>

#include <chrono>

#include "tick_timer.h"

namespace {
int64_t tick_ms()
{
    tick_timer t{};
    timer_set(&t, 0);
    return 1000 / clocks_p_sec;
}
}  // namespace

TEST(TickTimer, ZeroAndSubTickDurationsExpireAtOnce)
{
    tick_timer t{};
    timer_set(&t, 0);
    EXPECT_EQ(timer_read(&t), 0);
    timer_set(&t, tick_ms() / 2);
    EXPECT_EQ(t.end, t.start);
    EXPECT_LT(timer_read(&t), 1);
}

TEST(TickTimer, ReadsWholeTicksAndNeverNegative)
{
    tick_timer t{};
    const auto before = std::chrono::steady_clock::now();
    timer_set(&t, 30000);
    int64_t r = timer_read(&t);
    // The test may lose the CPU between the two calls: what went by counts.
    const int64_t gone =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
    EXPECT_LE(r, 30000);
    EXPECT_LE(30000 - r, gone + tick_ms()) << r;
    EXPECT_EQ(r % tick_ms(), 0);
    EXPECT_EQ(t.remaining, r);
    timer_set(&t, 25);
    EXPECT_EQ(timer_read(&t) % tick_ms(), 0);
    EXPECT_LE(timer_read(&t), 20);
    timer_set(&t, 20);
    sleep_ms(60);
    EXPECT_EQ(timer_read(&t), 0);
    EXPECT_EQ(t.remaining, 0);
}

TEST(TickTimer, WaitSleepsAndElapsedCountsTicks)
{
    tick_timer t{};
    // The sleep ends within the last tick of the duration, so at most one
    // tick can remain.
    int64_t left = timer_wait(&t, 50);
    EXPECT_LE(left, tick_ms());
    EXPECT_EQ(t.remaining, left);
    EXPECT_EQ(t.duration, 50);
    timer_start(&t);
    sleep_ms(200);
    int64_t e = timer_elapsed(&t);
    EXPECT_GE(e, 190);
    EXPECT_EQ(e % tick_ms(), 0);
}
