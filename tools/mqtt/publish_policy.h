// When a tag's reading goes to the broker: on a change beyond its deadband
// (absolute, or percent of the last published value), when its maximum
// interval ran out, on a change of quality or error code, and never a bad
// reading twice. Pure: the clock is the caller's.
#pragma once

#include <cstdint>
#include <string>

struct publish_rule {
    double deadband = 0.0;
    bool percent = false;
    int64_t max_interval_ms = 0;  // 0: no periodic republish
};

struct tag_reading {
    bool good = false;
    bool numeric = false;  // a single number: the deadband applies
    double number = 0.0;
    std::string json;      // the value as JSON (every kind, arrays too)
    int code = 0;          // the job's result code when bad
    std::string text;      // and its text
};

struct publish_memory {
    bool published = false;  // something went out already
    tag_reading last;        // what went out last
    int64_t last_ms = 0;     // when
};

// True when reading is to be published now; memory then holds it.
bool should_publish(const publish_rule& rule, publish_memory& memory, const tag_reading& reading,
                    int64_t now_ms);
