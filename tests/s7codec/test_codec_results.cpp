/*
 * Pins the tables that turn codec outcomes into the numeric result codes, and for S7 also the
 * decision whether the connection survives. Several outcomes share one code, so the code alone
 * does not tell which check failed. The two answers are independent: an outcome can carry an error
 * code and still keep the connection.
 */
#include <gtest/gtest.h>

#include "rfc1006_result.h"
#include "s7_result.h"

namespace {

TEST(CodecResults, Rfc1006OutcomesToResultCodes)
{
    using o = rfc1006_outcome;
    struct { o outcome; int code; } cases[] = {
        {o::ok, 0}, {o::incomplete, 0}, {o::not_tpkt, -37}, {o::tpkt_too_short, -45},
        {o::tpkt_too_long, -45}, {o::cotp_outside_tpdu, -45}, {o::not_dt, -45},
        {o::message_too_long, -45}, {o::data_incomplete, -39}, {o::cc_cut_short, -41},
        {o::cc_bad_li, -41}, {o::cc_not_cc, -41}, {o::cc_bad_dst_ref, -41},
        {o::cc_bad_tpdu_size, -41}, {o::cc_bad_calling_tsap, -41}, {o::cc_bad_called_tsap, -41},
        {o::cc_param_cut, -41}, {o::cc_param_missing, -41},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rfc1006_result_code(c.outcome), c.code) << int(c.outcome);
}

TEST(CodecResults, S7OutcomesToResultCodes)
{
    using o = s7_outcome;
    // setup_not_s7 has code 0 and yet does not keep the connection, so a zero code must not be
    // read as "carry on".
    struct { o outcome; int code; bool keeps; } cases[] = {
        {o::ok, 0, true}, {o::setup_not_s7, 0, false}, {o::setup_cut_short, -42, false},
        {o::setup_wrong_header, -42, false}, {o::setup_wrong_function, -42, false},
        {o::setup_pdu_too_small, -43, false}, {o::setup_pdu_too_large, -42, false},
        {o::answer_cut_short, -45, false}, {o::answer_not_dt, -45, false},
        {o::answer_wrong_header, -45, false}, {o::answer_header_error, -44, true},
        {o::answer_lengths_disagree, -45, false}, {o::answer_wrong_function, -45, false},
        {o::answer_no_data, -39, true}, {o::answer_data_beyond, -45, false},
        {o::item_beyond_db, -8, true}, {o::item_no_such_db, -23, true}, {o::item_error, -44, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s7_result_code(c.outcome), c.code) << int(c.outcome);
        // Skips the other setup outcomes, whose keeps column is therefore not compared. The test
        // relies on the enum order, with these declared before answer_cut_short.
        if (c.outcome != o::setup_not_s7 && c.outcome < o::answer_cut_short && c.outcome != o::ok)
            continue;
        EXPECT_EQ(s7_answer_keeps_connection(c.outcome), c.keeps) << int(c.outcome);
    }
}

}  // namespace
