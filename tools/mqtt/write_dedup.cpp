/*
 * Drops expired entries from the front, which works because they are stored in order of arrival,
 * then searches the rest. A repeat is not stored again, so it does not extend the window.
 */
#include "write_dedup.h"

#include <functional>

bool write_dedup::first_time(int mid, const std::string& topic, const std::string& payload,
                             int64_t now_ms)
{
    while (!recent_.empty() &&
           (now_ms - recent_.front().at_ms > window_ms_ || recent_.size() > capacity_))
        recent_.pop_front();
    if (mid == 0) return true;
    uint64_t h = std::hash<std::string>{}(topic) * 1000003u ^ std::hash<std::string>{}(payload);
    for (const auto& s : recent_)
        if (s.mid == mid && s.hash == h) return false;
    recent_.push_back({mid, h, now_ms});
    return true;
}
