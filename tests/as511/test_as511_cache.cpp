/*
 * Tests the PLC cache on a fake clock, without any line: how long its content stays valid, what
 * expiry clears, and what a CPU code and a block number lead to.
 */
#include <gtest/gtest.h>

#include "as511_plc_cache.h"
#include "fake_lines.h"

namespace {

TEST(PlcCache, StaysValidForOneSecondAfterItsLastRestart)
{
    fake_clock time;
    as511_plc_cache c;
    as511_cache_init(&c, time.clock());
    EXPECT_TRUE(as511_cache_expire(&c));  // never read: nothing to keep
    EXPECT_FALSE(c.valid);

    as511_cache_take_cpu(&c, 7);
    as511_cache_block(&c, as511_area::db, 10)->length = 100;
    as511_cache_block(&c, as511_area::dx, 3)->length = 50;
    // Filled at 0, the cache is still valid at 999 ms, the last moment before the second is over.
    time.now = 999;
    EXPECT_FALSE(as511_cache_expire(&c));
    EXPECT_TRUE(c.valid);

    // The restart at 999 moves the end to 1999, which is why 1998 is still valid and 1999 is not.
    as511_cache_restart(&c);  // a good data exchange
    time.now = 1998;
    EXPECT_FALSE(as511_cache_expire(&c));
    time.now = 1999;
    EXPECT_TRUE(as511_cache_expire(&c));
    EXPECT_FALSE(c.valid);
    EXPECT_EQ(as511_cache_block(&c, as511_area::db, 10)->length, 0);
    EXPECT_EQ(as511_cache_block(&c, as511_area::dx, 3)->length, 0);
}

TEST(PlcCache, DerivesTheAddressingAndBoundsBlockNumbers)
{
    fake_clock time;
    as511_plc_cache c;
    as511_cache_init(&c, time.clock());
    as511_cache_take_cpu(&c, 8);
    EXPECT_EQ(c.cpu_code, 8);
    EXPECT_TRUE(c.addressing.addr32);
    EXPECT_EQ(c.addressing.multiplier, 16);
    EXPECT_EQ(c.addressing.divisor, 2);
    // Block numbers run from 0 to 255; outside that range there is no entry but a null pointer.
    EXPECT_NE(as511_cache_block(&c, as511_area::db, 255), nullptr);
    EXPECT_EQ(as511_cache_block(&c, as511_area::db, 256), nullptr);
    EXPECT_EQ(as511_cache_block(&c, as511_area::dx, -1), nullptr);
}

}  // namespace
