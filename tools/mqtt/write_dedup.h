// At most once for writes: a QoS 1 message that the broker sends again
// (after a lost acknowledgement, or on a resumed session) carries the same
// message id, topic and payload. libmosquitto does not show the DUP flag, so
// a message equal in all three to one seen in the last window is taken as
// the redelivery. The broker hands out ids in turn, so a new message with an
// old id comes only after 65535 others.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class write_dedup {
public:
    explicit write_dedup(int64_t window_ms = 60000, size_t capacity = 1024)
        : window_ms_(window_ms), capacity_(capacity) {}
    // True when the message is new (and is remembered); false for a repeat.
    // QoS 0 messages (mid 0) are never repeats.
    bool first_time(int mid, const std::string& topic, const std::string& payload, int64_t now_ms);

private:
    struct seen {
        int mid;
        uint64_t hash;
        int64_t at_ms;
    };
    int64_t window_ms_;
    size_t capacity_;
    std::deque<seen> recent_;
};
