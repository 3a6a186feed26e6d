// What the RFC 1006 checks report: their own small set of outcomes, turned
// into the system's result codes in one place (rfc1006_result.h).
#pragma once

#include <cstdint>

enum class rfc1006_outcome : uint8_t {
    ok,
    incomplete,          // more bytes are needed; nothing wrong so far
    // TPKT and DT TPDU framing
    not_tpkt,            // first bytes are not 03 00
    tpkt_too_short,      // TPKT length below the headers it must hold
    tpkt_too_long,       // TPKT length above the buffer or the negotiated TPDU size
    cotp_outside_tpdu,   // COTP length indicator points past the end of the TPDU
    not_dt,              // COTP header is not 02 F0 with TPDU number 0
    message_too_long,    // gathered data would not fit the caller's buffer
    data_incomplete,     // the last DT came before all requested bytes
    // connection confirm (rfc_open_conf)
    cc_cut_short,        // fewer bytes than the TPKT or the fixed CC header need
    cc_bad_li,           // LI 0xFF, or not the length of the three parameters
    cc_not_cc,           // TPDU code is not CC (0xD0)
    cc_bad_dst_ref,      // destination reference does not echo our source reference 0
    cc_bad_tpdu_size,    // TPDU size parameter not of length 1 or outside 7..12
    cc_bad_calling_tsap, // calling TSAP differs from the local TSAP
    cc_bad_called_tsap,  // called TSAP differs from the remote TSAP
    cc_param_cut,        // a parameter runs past the end of the TPKT
    cc_param_missing,    // one of TPDU size, calling or called TSAP is absent
};
