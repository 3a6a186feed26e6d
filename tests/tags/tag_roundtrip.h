// Every case of the table written and read back through a real server:
// the bytes at the PLC are compared with raw fetches, the values read back
// with the table.
#pragma once

#include <gtest/gtest.h>

#include "qx_tags.h"

struct roundtrip_link {
    int server = 0;
    bool word_moving = false;  // raw fetches must be whole words
    bool has_dx = true;        // the link serves DX blocks
    int cpu = 0;
};

// Runs all cases on the session; failures are gtest failures.
void roundtrip_every_case(qx_tags_session* session, const roundtrip_link& link);
// Strings at their limits, bits at both ends of a byte and a word next to
// bytes that must not change, BCD out of range refused without a job.
void roundtrip_edges(qx_tags_session* session, const roundtrip_link& link);
