// The one place where S7 outcomes become result codes. Header-only so that
// the codec library links nothing: its users bring result_codes.h.
#pragma once

#include "result_codes.h"
#include "s7_outcome.h"

// 0 for ok, and for the set-up faults that reconnect without a code of
// their own (setup_not_s7); a negative result code otherwise.
inline int s7_result_code(s7_outcome o)
{
    switch (o) {
    case s7_outcome::ok:
    case s7_outcome::setup_not_s7:
        return 0;
    case s7_outcome::setup_cut_short:
    case s7_outcome::setup_wrong_header:
    case s7_outcome::setup_wrong_function:
    case s7_outcome::setup_pdu_too_large:
        return RET_S7_CONNECT;
    case s7_outcome::setup_pdu_too_small:
        return RET_S7_PDU_TOO_SMALL;
    case s7_outcome::answer_cut_short:
    case s7_outcome::answer_not_dt:
    case s7_outcome::answer_wrong_header:
    case s7_outcome::answer_lengths_disagree:
    case s7_outcome::answer_wrong_function:
    case s7_outcome::answer_data_beyond:
        return RET_RFC_FORMAT;
    case s7_outcome::answer_no_data:
        return RET_RFC_INCOMPLETE;
    case s7_outcome::answer_header_error:
    case s7_outcome::item_error:
        return RET_S7_ERROR;
    case s7_outcome::item_beyond_db:
        return RET_BEYOND_DB;
    case s7_outcome::item_no_such_db:
        return RET_NO_SUCH_DB;
    }
    return RET_S7_ERROR;
}
