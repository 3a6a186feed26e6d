// Lines for the AS511 codec tests: a scripted one that plays back the
// PLC's bytes and records ours, and one with the PLC model behind it.
// Both run on a fake clock that a time-out moves on, so no test sleeps.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "as511_line.h"
#include "as511_plc_model.h"
#include "as511_session.h"

inline constexpr int TIMEOUT = -58;  // in a script: no character comes

struct fake_clock {
    int64_t now = 0;
    as511_clock clock() { return {this, [](void* c) { return static_cast<fake_clock*>(c)->now; }}; }
};

struct scripted_line {
    explicit scripted_line(fake_clock* t, std::deque<int> s = {}) : time(t), script(std::move(s)) {}
    fake_clock* time;
    std::deque<int> script;  // bytes, or TIMEOUT
    std::vector<uint8_t> written;
    int restarts = 0;
    as511_line line();
};

struct plc_line {
    plc_line(fake_clock* t, as511_plc_model* p) : time(t), plc(p) {}
    fake_clock* time;
    as511_plc_model* plc;
    std::vector<uint8_t> written;
    int restarts = 0;
    as511_line line();
};

