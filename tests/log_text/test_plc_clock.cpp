/*
 * Checks how a moment becomes the eight BCD bytes of a PLC clock. The first test feeds fixed
 * calendar times to the encoder alone. The zone tests put a Central European rule into TZ, since
 * the expected hours hold only there, and then check which hour each mode picks. The last test
 * encodes the running clock, turns the bytes back into seconds and expects them between two
 * readings taken around the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "log.h"

namespace {

tm make_tm(int year, int mon, int mday, int hour, int min, int sec, int wday)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_wday = wday;
    return t;
}

int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0f); }

TEST(PlcClock, EncodesBcdDateAndTime)
{
    // Milliseconds and weekday share the last two bytes: 789 ms gives 0x78 and a high digit of 9,
    // and Tuesday (tm_wday 2) is stored as 3 because Sunday counts as 1, hence 0x93.
    struct { tm t; int ms; uint8_t bytes[8]; } cases[] = {
        {make_tm(2024, 3, 5, 12, 34, 56, 2), 789, {0x24, 0x03, 0x05, 0x12, 0x34, 0x56, 0x78, 0x93}},
        {make_tm(1999, 12, 31, 23, 59, 59, 5), 0, {0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x00, 0x06}},
        {make_tm(2000, 1, 2, 0, 0, 0, 0), 5, {0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x51}},
        {make_tm(2023, 1, 14, 9, 8, 7, 6), 410, {0x23, 0x01, 0x14, 0x09, 0x08, 0x07, 0x41, 0x07}},
    };
    for (const auto& c : cases) {
        uint8_t out[9];
        // The filler makes a write past the eighth byte show up in out[8].
        memset(out, 0xee, sizeof out);
        plc_clock_encode(out, c.t, c.ms);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], c.bytes[i]) << "byte " << i << " ms " << c.ms;
        EXPECT_EQ(out[8], 0xee);
    }
}

class ZoneTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The text is copied into saved before setenv, which may invalidate the pointer getenv
        // returned.
        const char* old = getenv("TZ");
        had_tz = old != nullptr;
        if (had_tz)
            saved = old;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override
    {
        if (had_tz)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps the zone it last parsed, so it must read TZ again after the restore.
        tzset();
    }
    bool had_tz = false;
    std::string saved;
};

TEST_F(ZoneTest, ModesGiveStandardCivilOrShiftedUtc)
{
    const time_t summer = 1688212800;  // 2023-07-01 12:00:00 UTC
    const time_t winter = 1673870400;  // 2023-01-16 12:00:00 UTC
    const time_t spring_switch = 1679792400;  // 2023-03-26 01:00:00 UTC
    // Mode 1 gives standard time, 2 civil time with summer time, and other values are seconds
    // added to UTC, so 3600 turns 12 into 13.
    struct { time_t at; int mode; int hour; } cases[] = {
        {summer, 1, 13}, {summer, 2, 14}, {summer, 0, 12}, {summer, 3600, 13}, {summer, -7200, 10},
        {winter, 1, 13}, {winter, 2, 13}, {winter, 0, 12}, {winter, 7, 12},
        // First hour after the spring switch (01:00 UTC): 03:30 civil is 02:30 standard.
        {spring_switch + 1800, 1, 2}, {spring_switch + 1800, 2, 3}, {spring_switch - 1800, 1, 1},
    };
    for (const auto& c : cases) {
        tm t{};
        ASSERT_EQ(plc_clock_time(c.at, c.mode, &t), 0);
        EXPECT_EQ(t.tm_hour, c.hour) << "time " << c.at << " mode " << c.mode;
    }
    tm t{};
    ASSERT_EQ(plc_clock_time(winter, 7, &t), 0);
    EXPECT_EQ(t.tm_sec, 7);
}

TEST_F(ZoneTest, ModeZeroReadsTheClockAsUtc)
{
    uint8_t out[8] = {};
    // The encoder reads CLOCK_REALTIME; time() may run on the coarse clock,
    // which can lag it across a second's turn.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t before = ts.tv_sec;
    ASSERT_EQ(plc_clock_bcd(out, 0), 0);
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t after = ts.tv_sec;
    tm t{};
    // Only two year digits are stored; 100 places them in 2000 to 2099, as tm_year counts from
    // 1900.
    t.tm_year = 100 + from_bcd(out[0]);
    t.tm_mon = from_bcd(out[1]) - 1;
    t.tm_mday = from_bcd(out[2]);
    t.tm_hour = from_bcd(out[3]);
    t.tm_min = from_bcd(out[4]);
    t.tm_sec = from_bcd(out[5]);
    time_t got = timegm(&t);
    EXPECT_GE(got, before);
    EXPECT_LE(got, after);
    tm utc{};
    gmtime_r(&got, &utc);
    EXPECT_EQ(out[7] & 0x0f, utc.tm_wday + 1);
    EXPECT_LE(out[6] >> 4, 9);
    EXPECT_LE(out[6] & 0x0f, 9);
    EXPECT_LE(out[7] >> 4, 9);
}

}  // namespace
