// What an RFC 1006 connection keeps of its transport: the TPDU size the
// confirm granted, the TPKT being received, and the DTs of the message
// being gathered or sent.
#pragma once

#include <cstdint>

struct rfc1006_link_state {
    uint16_t tpdu_size_code;
    int32_t tpdu_size;
    int32_t tpkt_len;
    uint8_t tpkt_head_in;  // the 4-byte TPKT header of the packet is in tel
    uint8_t eot;
    int32_t seg_done, seg_len;
    uint8_t seg_last;
};
