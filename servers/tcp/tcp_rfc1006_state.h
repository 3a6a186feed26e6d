// What an RFC 1006 connection keeps of its transport: the TPDU size the
// confirm granted, the TPKT being received, and the DTs of the message
// being gathered or sent.
#pragma once

#include <cstdint>

#include "rfc1006_dt.h"

// Room for the head of a write message: the request header and, on a
// clock job, the clock record behind it.
inline constexpr int32_t rfc1006_write_head_max = 32;

struct rfc1006_link_state {
    uint16_t tpdu_size_code;
    int32_t tpdu_size;
    int32_t tpkt_len;
    uint8_t tpkt_head_in;  // the 4-byte TPKT header of the packet is in tel
    // A fetch answer: acknowledgement and data gathered from its DTs.
    rfc1006_gather gather;
    // A write message split into DTs: its head here, its data in data;
    // seg_done counts the message bytes (head included) put into DTs so far,
    // seg_len is the TPKT length of the DT in tel.
    uint8_t write_head[rfc1006_write_head_max];
    int32_t write_head_len;
    int32_t seg_done, seg_len;
    uint8_t seg_last;
};
