// Median and 99th percentile of a set of times, as every bench prints them.
#pragma once

#include <algorithm>
#include <vector>

struct figures {
    double p50 = 0, p99 = 0;
    bool ok = false;
};

inline figures summarize(std::vector<double>& us)
{
    figures f;
    if (us.empty()) return f;
    std::sort(us.begin(), us.end());
    f.p50 = us[us.size() / 2];
    f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    f.ok = true;
    return f;
}
