// The state of one AS511 link: its line, the cached PLC description, the
// line counters, the receive buffer and the resync flag.
#pragma once

#include <cstdint>

#include "as511_frame.h"
#include "as511_line.h"
#include "as511_plc_cache.h"

struct as511_counters {
    uint64_t writes;          // write attempts
    uint64_t write_failures;  // failed write attempts
    uint64_t reads;           // read attempts
    uint64_t read_failures;   // failed read attempts
};

struct as511_session {
    as511_line line;
    as511_plc_cache cache;
    as511_counters counters;
    as511_frame frame;  // the last answer received
    bool resync;        // a job failed on the line
};

void as511_session_init(as511_session* s, as511_line line, as511_clock clock);
// Reads the line counters and sets them to 0.
as511_counters as511_counters_take(as511_session* s);
// Before a job or a pass: a set resync flag resets the line counters;
// the flag is cleared.
void as511_session_resync(as511_session* s);
