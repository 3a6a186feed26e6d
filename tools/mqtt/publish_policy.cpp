#include "publish_policy.h"

#include <cmath>

namespace {

bool beyond_deadband(const publish_rule& rule, const tag_reading& last, const tag_reading& now)
{
    if (!now.numeric || !last.numeric) return now.json != last.json;  // texts, arrays: any change
    double a = last.number, b = now.number;
    if (std::isnan(a) || std::isnan(b)) return !(std::isnan(a) && std::isnan(b));
    double band = rule.percent ? std::fabs(a) * rule.deadband / 100.0 : rule.deadband;
    // A zero band publishes every change; a band publishes what leaves it.
    return band <= 0.0 ? a != b : std::fabs(b - a) > band;
}

}  // namespace

bool should_publish(const publish_rule& rule, publish_memory& memory, const tag_reading& reading,
                    int64_t now_ms)
{
    bool go = false;
    if (!memory.published || memory.last.good != reading.good)
        go = true;
    else if (!reading.good)
        go = memory.last.code != reading.code;  // bad once, again only for another code
    else if (beyond_deadband(rule, memory.last, reading))
        go = true;
    else if (rule.max_interval_ms > 0 && now_ms - memory.last_ms >= rule.max_interval_ms)
        go = true;
    if (go) {
        memory.published = true;
        memory.last = reading;
        memory.last_ms = now_ms;
    }
    return go;
}
