// What an S7-COM connection keeps of its S7 communication: PDU reference
// and size, the limits they give, and the one job in progress.
#pragma once

#include <cstdint>

#include "s7_split.h"

struct s7_link_state {
    int32_t pdu_ref, pdu_size;
    int32_t max_read, max_write;
    s7_job job;
    int32_t asked;  // bytes the read in flight asked for
};
