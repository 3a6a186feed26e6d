// The tests' view of a server's statistics area.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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

// Entries of c in the buckets above the one ns falls in.
inline uint64_t entries_above(const qx_stats_command& c, uint64_t ns)
{
    uint64_t n = 0;
    for (int b = qx_stats_bucket(ns) + 1; b < QX_STATS_BUCKETS; ++b) n += c.buckets[b];
    return n;
}

// Nanoseconds since t0 on the monotonic clock the servers time jobs by. A
// job the server times lies wholly inside the client's call, so its
// recorded latency is never above what the client measured around it.
inline uint64_t ns_since(std::chrono::steady_clock::time_point t0)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}
