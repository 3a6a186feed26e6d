// The tests' view of a server's statistics area.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "server_stats_read.h"

// The area of the server keyed by key_file; fails the test when absent.
inline qx_stats_area read_stats(const std::string& key_file)
{
    qx_stats_area a{};
    EXPECT_EQ(stats_area_read(key_file.c_str(), &a), STATS_READ_OK) << key_file;
    return a;
}

inline const qx_stats_command& command_of(const qx_stats_area& a, uint8_t command)
{
    return a.commands[qx_stats_command_slot(command)];
}

inline uint64_t ended(const qx_stats_area& a, uint8_t command, int8_t code)
{
    return command_of(a, command).ended[static_cast<uint8_t>(code)];
}

inline uint64_t bucket_total(const qx_stats_command& c)
{
    uint64_t n = 0;
    for (uint64_t b : c.buckets) n += b;
    return n;
}

inline uint64_t ended_total(const qx_stats_command& c)
{
    uint64_t n = 0;
    for (uint64_t e : c.ended) n += e;
    return n;
}
