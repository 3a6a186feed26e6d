// What the S7 answer checks report, turned into result codes in one place
// (s7_result.h). Set-up and job answers have values of their own because
// the same fault costs a different code in each.
#pragma once

#include <cstdint>

enum class s7_outcome : uint8_t {
    ok,
    // setup communication answer
    setup_not_s7,          // not a DT with EOT, protocol id not 0x32, or an error in the header
    setup_cut_short,       // packet shorter than the answer's fields or its TPKT length
    setup_wrong_header,    // reference, message type, parameter or data length
    setup_wrong_function,  // parameters not F0 00
    setup_pdu_too_small,   // PDU size below 60
    setup_pdu_too_large,   // PDU size above the one asked for
    // read var / write var answer
    answer_cut_short,        // packet shorter than the S7 header or its TPKT length
    answer_not_dt,           // DT header wrong
    answer_wrong_header,     // protocol id, reference, message type or parameter length
    answer_header_error,     // error class or code set in the header
    answer_lengths_disagree, // parameter + data length is not what the TPKT holds
    answer_wrong_function,   // function not the one sent, or item count not 1
    answer_no_data,          // a read answered with success and no byte
    answer_data_beyond,      // more read data than asked for
    item_beyond_db,          // item return code 0x05
    item_no_such_db,         // item return code 0x0A
    item_error,              // any other item return code but 0xFF
};

// A job answer that was read whole and well-formed leaves the connection up
// (item return codes, an error in the header, a read without data); any
// other fault means the stream can no longer be trusted: discard, reconnect.
inline bool s7_answer_keeps_connection(s7_outcome o)
{
    return o == s7_outcome::ok || o == s7_outcome::item_beyond_db ||
           o == s7_outcome::item_no_such_db || o == s7_outcome::item_error ||
           o == s7_outcome::answer_header_error || o == s7_outcome::answer_no_data;
}
