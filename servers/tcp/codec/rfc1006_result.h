// The one place where RFC 1006 outcomes become result codes. Header-only so
// that the codec library links nothing: its users bring result_codes.h.
#pragma once

#include "result_codes.h"
#include "rfc1006_outcome.h"

// 0 for ok and incomplete; a negative result code otherwise. A refused
// confirm is -41; a packet that is not a TPKT -37 (acknowledgement header
// wrong); short fetch data -39; every other framing fault -45.
inline int rfc1006_result_code(rfc1006_outcome o)
{
    switch (o) {
    case rfc1006_outcome::ok:
    case rfc1006_outcome::incomplete:
        return 0;
    case rfc1006_outcome::not_tpkt:
        return RET_ACK_HEADER_WRONG;
    case rfc1006_outcome::data_incomplete:
        return RET_RFC_INCOMPLETE;
    case rfc1006_outcome::tpkt_too_short:
    case rfc1006_outcome::tpkt_too_long:
    case rfc1006_outcome::cotp_outside_tpdu:
    case rfc1006_outcome::not_dt:
    case rfc1006_outcome::message_too_long:
        return RET_RFC_FORMAT;
    case rfc1006_outcome::cc_cut_short:
    case rfc1006_outcome::cc_bad_li:
    case rfc1006_outcome::cc_not_cc:
    case rfc1006_outcome::cc_bad_dst_ref:
    case rfc1006_outcome::cc_bad_tpdu_size:
    case rfc1006_outcome::cc_bad_calling_tsap:
    case rfc1006_outcome::cc_bad_called_tsap:
    case rfc1006_outcome::cc_param_cut:
    case rfc1006_outcome::cc_param_missing:
        return RET_RFC_CONNECT;
    }
    return RET_RFC_FORMAT;
}
