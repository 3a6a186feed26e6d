// Tags of one server, CPU, block and interval read in the fewest jobs:
// sorted by address and merged into ranges while the gap between two tags
// is small, split where a range would pass the largest job every link takes.
// Ranges start and end on even bytes, since S5 links move whole words.
#pragma once

#include <cstdint>
#include <vector>

#include "tag_file.h"

inline constexpr int plan_max_gap = 32;     // bytes read in vain rather than another job
inline constexpr int plan_max_bytes = 4096;  // TCP native and RFC 1006 limit

struct poll_range {
    int server = 0;
    int cpu = 0;
    int db = 0;
    int start = 0;
    int count = 0;
    int interval_ms = 0;
    std::vector<int> tags;  // indexes into the tag list
};

std::vector<poll_range> plan_polls(const std::vector<bridge_tag>& tags);
