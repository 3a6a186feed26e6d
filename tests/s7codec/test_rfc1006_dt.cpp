/*
 * Tests the data phase in both directions: splitting a message into DT TPDUs and gathering a
 * received stream back into one. The sender calls the builder repeatedly, and a counter owned by
 * the caller carries the progress. The receiver starts a gather, feeds it whatever has arrived
 * until the outcome is no longer incomplete, and then compares the length with what the job
 * expects. Both directions also work with a 16-byte header kept apart from the data. The last
 * tests call the prefix and length checks directly.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "bytes.h"
#include "rfc1006_dt.h"
#include "rfc1006_tpkt.h"

namespace {

// The values wrap after 255, so long data repeats every 256 bytes. Another start value tells two
// blocks apart.
bytes_t counting(size_t n, uint8_t from = 0)
{
    bytes_t b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

// The result of the prefix call is not looked at, so the payload has to fit the 16-bit TPKT
// length: 65529 + 7 would be 65536, which the call refuses.
bytes_t dt(const bytes_t& payload, bool eot)
{
    uint8_t prefix[7];
    rfc1006_put_dt_prefix(prefix, payload.size(), eot);
    return bytes_t(prefix, prefix + 7) + payload;
}

// A fetch acknowledgement without error, as it precedes the data.
const bytes_t ack = hex("53 35 10 01 03 06 0F 03 00 FF 07 00 00 00 00 00");

TEST(Rfc1006Dt, PrefixOfLastAndOfMoreTpdus)
{
    uint8_t out[7];
    // The length field counts the 7 prefix octets as well: 16 + 7 is 23, hex 17, and 505 + 7 is
    // 512, hex 0200. The last octet is 80 on the final TPDU and 00 when more follow.
    ASSERT_EQ(rfc1006_put_dt_prefix(out, 16, true), 7u);
    EXPECT_EQ(dump(bytes_t(out, out + 7)), "03 00 00 17 02 F0 80");
    ASSERT_EQ(rfc1006_put_dt_prefix(out, 505, false), 7u);
    EXPECT_EQ(dump(bytes_t(out, out + 7)), "03 00 02 00 02 F0 00");
    EXPECT_EQ(rfc1006_put_dt_prefix(out, 65529, true), 0u);
}

TEST(Rfc1006Dt, SplitsAWriteBySize)
{
    struct split_case {
        size_t tpdu_size, data_len;
        std::vector<size_t> tpkt_lens;
        std::vector<bool> eots;
    };
    // The size limits the whole packet, prefix included. At 1024 there is room for 1017 octets,
    // which the 16 of the acknowledgement and 1001 data bytes fill exactly. One byte more needs a
    // second packet of 8.
    const split_case cases[] = {
        {512, 1000, {512, 512, 13}, {false, false, true}},  // 489, 505, 6 data bytes
        {1024, 1000, {1023}, {true}},
        {1024, 1001, {1024}, {true}},
        {1024, 1002, {1024, 8}, {false, true}},
        {128, 0, {23}, {true}},
    };
    for (const auto& c : cases) {
        const bytes_t msg = ack + counting(c.data_len);
        uint8_t out[4096];
        size_t done = 0;
        bytes_t gathered;
        std::vector<size_t> lens;
        std::vector<bool> eots;
        // The guard ends the loop even if the builder stops advancing done.
        for (int guard = 0; guard < 100 && done < msg.size(); ++guard) {
            const size_t n = rfc1006_build_next_dt(out, c.tpdu_size, msg, &done);
            ASSERT_GT(n, 0u);
            lens.push_back(n);
            eots.push_back(out[6] == 0x80);
            // The length is big-endian in octets 2 and 3 and must equal the number of bytes
            // returned.
            EXPECT_EQ(size_t(out[2] << 8 | out[3]), n);
            gathered.insert(gathered.end(), out + 7, out + n);
        }
        EXPECT_EQ(lens, c.tpkt_lens) << c.tpdu_size << " " << c.data_len;
        EXPECT_EQ(eots, c.eots) << c.tpdu_size << " " << c.data_len;
        EXPECT_EQ(gathered, msg);
    }
}

TEST(Rfc1006Dt, SplitRefusesATooSmallBuffer)
{
    const bytes_t msg = counting(100);
    uint8_t out[64];
    size_t done = 0;
    // The 100 bytes would need 107 octets and the buffer has 64. The refusal leaves done
    // untouched, so no part of the message counts as sent.
    EXPECT_EQ(rfc1006_build_next_dt(out, 128, msg, &done), 0u);
    EXPECT_EQ(done, 0u);
    // A size of 7 is used up by the prefix and leaves no room for payload. Returning 0 keeps a
    // caller from sending empty packets without end.
    EXPECT_EQ(rfc1006_build_next_dt(out, 7, msg, &done), 0u);
}

// A write message as the server sends it: the request header in one
// place, the job's data in another, split at the TPDU size.
TEST(Rfc1006Dt, SplitsAMessageOfHeadAndBody)
{
    struct split_case {
        const char* name;
        size_t tpdu_size, head_len, body_len;
        std::vector<size_t> tpkt_lens;
    };
    // Head and body are cut as if they were one run of bytes, so a packet may hold the end of one
    // and the start of the other. In the last row a size of 8 leaves one payload byte per packet,
    // and 16 + 3 bytes take 19 packets.
    const split_case cases[] = {
        {"1000 bytes at 512: 489, 505 and 6 data bytes", 512, 16, 1000, {512, 512, 13}},
        {"all in one DT at 1024", 1024, 16, 1001, {1024}},
        {"one byte more at 1024", 1024, 16, 1002, {1024, 8}},
        {"clock record in the head, no body", 128, 26, 0, {33}},
        {"no data", 128, 16, 0, {23}},
        {"head longer than a DT", 8, 16, 3, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
    };
    for (const auto& c : cases) {
        // The head counts from 200 and the body from 0, so a mistake where they meet shows up in
        // the comparison below.
        const bytes_t head = counting(c.head_len, 200);
        const bytes_t body = counting(c.body_len);
        uint8_t out[4096];
        size_t done = 0;
        bytes_t gathered;
        std::vector<size_t> lens;
        for (int guard = 0; guard < 100 && done < head.size() + body.size(); ++guard) {
            const size_t n = rfc1006_build_next_dt(out, c.tpdu_size, head, body, &done);
            ASSERT_GT(n, 0u) << c.name;
            lens.push_back(n);
            // done has already moved on when the call returns, so the final mark must be set
            // exactly on the packet that brings it to the end.
            EXPECT_EQ(out[6] == 0x80, done == head.size() + body.size()) << c.name;
            gathered.insert(gathered.end(), out + 7, out + n);
        }
        EXPECT_EQ(lens, c.tpkt_lens) << c.name;
        EXPECT_EQ(gathered, head + body) << c.name;
        // Once everything is sent, a further call returns 0 and does not produce an empty packet.
        EXPECT_EQ(rfc1006_build_next_dt(out, c.tpdu_size, head, body, &done), 0u) << c.name;
    }
}

// A fetch of 2000 bytes answered in TPDUs of 1024 octets.
bytes_t fetch_answer_2000()
{
    const bytes_t data = counting(2000, 5);
    // The first DT carries 16 + 1001 octets and is exactly 1024 long with its prefix. The second
    // carries the other 999 and is 1006 long.
    return dt(ack + bytes_t(data.begin(), data.begin() + 1001), false) +
           dt(bytes_t(data.begin() + 1001, data.end()), true);
}

TEST(Rfc1006Dt, GathersAllAtOnceAndLeavesWhatFollows)
{
    // Four bytes of a following packet are appended. The feed has to stop at the end of the
    // message and report them as not used, so that the caller can keep them for the next one.
    const bytes_t stream = fetch_answer_2000() + hex("03 00 00 07");
    uint8_t msg[16 + 2000];
    rfc1006_gather g;
    rfc1006_gather_start(g, msg, rfc1006_tpkt_limit(1024));
    size_t used = 0;
    EXPECT_EQ(rfc1006_gather_feed(g, stream, &used), rfc1006_outcome::ok);
    EXPECT_EQ(used, stream.size() - 4);
    EXPECT_EQ(g.msg_len, 2016u);
    EXPECT_EQ(g.tpdus, 2u);
    EXPECT_EQ(rfc1006_gather_expect(g, 2016), rfc1006_outcome::ok);
    EXPECT_EQ(bytes_t(msg, msg + 2016), ack + counting(2000, 5));
    // A finished gather wants nothing more, so a caller that reads by this number does not wait
    // for further bytes.
    EXPECT_EQ(rfc1006_gather_wanted(g), 0u);
}

TEST(Rfc1006Dt, GathersByteByByteAskingNeverPastTheMessage)
{
    const bytes_t stream = fetch_answer_2000();
    uint8_t msg[16 + 2000];
    rfc1006_gather g;
    rfc1006_gather_start(g, msg, rfc1006_tpkt_limit(1024));
    size_t pos = 0;
    rfc1006_outcome o = rfc1006_outcome::incomplete;
    for (int guard = 0; guard < 10000 && o == rfc1006_outcome::incomplete; ++guard) {
        const size_t want = rfc1006_gather_wanted(g);
        ASSERT_GT(want, 0u);
        // A caller that reads only as much as is wanted never takes bytes of the next message from
        // the connection.
        ASSERT_LE(pos + want, stream.size());
        // Half of what is wanted at a time, at least one byte.
        const size_t n = want > 1 ? want / 2 : 1;
        size_t used = 0;
        o = rfc1006_gather_feed(g, std::span(stream).subspan(pos, n), &used);
        EXPECT_EQ(used, n);
        pos += used;
    }
    EXPECT_EQ(o, rfc1006_outcome::ok);
    EXPECT_EQ(pos, stream.size());
    EXPECT_EQ(bytes_t(msg, msg + g.msg_len), ack + counting(2000, 5));
}

TEST(Rfc1006Dt, AcknowledgementAloneFirstThenData)
{
    const bytes_t stream = dt(ack, false) + dt(counting(10), true);
    // Exactly 16 + 10 bytes. The first DT has no final mark, so the gather must go on although the
    // acknowledgement is complete.
    uint8_t msg[26];
    rfc1006_gather g;
    rfc1006_gather_start(g, msg, 1028);
    size_t used = 0;
    EXPECT_EQ(rfc1006_gather_feed(g, stream, &used), rfc1006_outcome::ok);
    EXPECT_EQ(rfc1006_gather_expect(g, 26), rfc1006_outcome::ok);
}

TEST(Rfc1006Dt, GatherRefusals)
{
    struct gather_case {
        const char* name;
        bytes_t stream;
        size_t cap, max_tpkt;
        rfc1006_outcome outcome;
        // Bytes taken up to the refusal. 7 means that the prefix alone was enough to refuse,
        // before any payload was stored. 24 is 7 + 10 for a good first DT and 7 for the prefix of
        // the second.
        size_t used;
    };
    // Lengths are tested at their edges: hex 0205 is 517 against a limit of 516. With a TPKT
    // length of 7, an LI of 3 puts the COTP header one octet outside. With a length of 16 the same
    // LI fits but is not that of a DT. For the buffer rows the announced length counts, so 10
    // stored bytes and 10 more are too many for 16.
    const gather_case cases[] = {
        {"TPKT length below the DT prefix", hex("03 00 00 06 02 F0 80 00"), 64, 1028,
         rfc1006_outcome::tpkt_too_short, 7},
        {"TPKT length zero", hex("03 00 00 00 02 F0 80"), 64, 1028, rfc1006_outcome::tpkt_too_short, 7},
        {"TPKT above the negotiated size", hex("03 00 02 05 02 F0 80"), 4096, 516,
         rfc1006_outcome::tpkt_too_long, 7},
        {"not a TPKT", hex("53 35 10 01 03 06 0F"), 64, 1028, rfc1006_outcome::not_tpkt, 7},
        {"COTP header outside the TPDU", hex("03 00 00 07 03 F0 80 00"), 64, 1028,
         rfc1006_outcome::cotp_outside_tpdu, 7},
        {"COTP LI 255", hex("03 00 00 10 FF F0 80"), 64, 1028, rfc1006_outcome::cotp_outside_tpdu, 7},
        {"CC in place of a DT", hex("03 00 00 10 02 D0 80"), 64, 1028, rfc1006_outcome::not_dt, 7},
        {"LI 3", hex("03 00 00 10 03 F0 80"), 64, 1028, rfc1006_outcome::not_dt, 7},
        {"TPDU number 1", hex("03 00 00 10 02 F0 81"), 64, 1028, rfc1006_outcome::not_dt, 7},
        {"more than the buffer", dt(counting(20), true), 16, 1028,
         rfc1006_outcome::message_too_long, 7},
        {"more than the buffer in the second DT", dt(counting(10), false) + dt(counting(10), true),
         16, 1028, rfc1006_outcome::message_too_long, 24},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> msg(c.cap);
        rfc1006_gather g;
        rfc1006_gather_start(g, msg, c.max_tpkt);
        size_t used = 0;
        EXPECT_EQ(rfc1006_gather_feed(g, c.stream, &used), c.outcome) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
        EXPECT_LE(g.msg_len, c.cap) << c.name;
        // A fault stays; nothing more is taken.
        EXPECT_EQ(rfc1006_gather_feed(g, c.stream, &used), c.outcome) << c.name;
        EXPECT_EQ(used, 0u) << c.name;
        EXPECT_EQ(rfc1006_gather_wanted(g), 0u) << c.name;
    }
}

TEST(Rfc1006Dt, ShortDataIsIncomplete)
{
    const bytes_t stream = dt(ack + counting(100), false) + dt(counting(50), true);
    uint8_t msg[16 + 200];
    rfc1006_gather g;
    rfc1006_gather_start(g, msg, 1028);
    size_t used = 0;
    // The feed ends with ok as soon as the final mark arrives, although only 16 + 100 + 50 = 166
    // bytes came. The gather does not know the job's length, so the shortage is found only by the
    // separate comparison with 216.
    ASSERT_EQ(rfc1006_gather_feed(g, stream, &used), rfc1006_outcome::ok);
    EXPECT_EQ(rfc1006_gather_expect(g, 216), rfc1006_outcome::data_incomplete);
    rfc1006_gather one;
    rfc1006_gather_start(one, msg, 1028);
    const bytes_t single = dt(ack + counting(100), true);
    ASSERT_EQ(rfc1006_gather_feed(one, single, &used), rfc1006_outcome::ok);
    EXPECT_EQ(rfc1006_gather_expect(one, 216), rfc1006_outcome::data_incomplete);
}

// A fetch answer as the server gathers it: the acknowledgement kept apart
// as the head, the data into the job's buffer.
TEST(Rfc1006Dt, GathersTheHeadApartFromTheData)
{
    const bytes_t stream = fetch_answer_2000();
    uint8_t data[2000];
    rfc1006_gather g;
    // The last argument is the head length. The first 16 payload bytes go to g.head, and the
    // buffer needs room for the data alone.
    rfc1006_gather_start(g, data, rfc1006_tpkt_limit(1024), 16);
    size_t used = 0;
    // 23 bytes are the prefix and the acknowledgement, so the head is complete before any data has
    // come.
    ASSERT_EQ(rfc1006_gather_feed(g, std::span(stream).first(23), &used), rfc1006_outcome::incomplete);
    EXPECT_EQ(used, 23u);
    EXPECT_EQ(bytes_t(g.head, g.head + 16), ack);
    EXPECT_FALSE(rfc1006_gather_at_prefix(g));
    // What is left of the first DT: 1024 - 23. The caller can read this run of data in one piece.
    EXPECT_EQ(rfc1006_gather_wanted(g), 1001u);
    ASSERT_EQ(rfc1006_gather_feed(g, std::span(stream).subspan(23, 1001), &used), rfc1006_outcome::incomplete);
    // Between two DTs the gather is back at a prefix and asks for just its 7 octets, since the
    // next length is not known yet.
    EXPECT_TRUE(rfc1006_gather_at_prefix(g));
    EXPECT_EQ(rfc1006_gather_wanted(g), 7u);
    ASSERT_EQ(rfc1006_gather_feed(g, std::span(stream).subspan(1024), &used), rfc1006_outcome::ok);
    EXPECT_EQ(g.tpdus, 2u);
    // With a separate head the expected length counts only the data, 2000 and not 2016.
    EXPECT_EQ(rfc1006_gather_expect(g, 2000), rfc1006_outcome::ok);
    EXPECT_EQ(bytes_t(data, data + 2000), counting(2000, 5));
}

TEST(Rfc1006Dt, GatherWithAHeadRefusals)
{
    struct head_case {
        const char* name;
        bytes_t stream;
        size_t cap;
        rfc1006_outcome outcome;
    };
    // The head has to arrive whole in the first DT: 10 payload bytes are refused even though a
    // second DT would bring more. After the head, an empty DT is allowed. The row with the head
    // alone ends with ok and no data, because the feed does not compare with the job's length.
    const head_case cases[] = {
        {"first DT shorter than the head", dt(counting(10), false) + dt(counting(10), true), 64,
         rfc1006_outcome::tpkt_too_short},
        {"more data than the job's length", dt(ack + counting(11), true), 10, rfc1006_outcome::message_too_long},
        {"head alone, then EOT", dt(ack, true), 10, rfc1006_outcome::ok},
        {"head alone, then an empty DT, then the data", dt(ack, false) + dt({}, false) + dt(counting(10), true), 10,
         rfc1006_outcome::ok},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.cap);
        rfc1006_gather g;
        rfc1006_gather_start(g, data, 1028, 16);
        size_t used = 0;
        EXPECT_EQ(rfc1006_gather_feed(g, c.stream, &used), c.outcome) << c.name;
        EXPECT_LE(g.msg_len, c.cap) << c.name;
    }
}

TEST(Rfc1006Dt, DtPrefixCheck)
{
    size_t len = 0;
    bool eot = false;
    // The 23 is the shortest packet allowed, 7 for the prefix and 16 for a head. A length of hex
    // 16, which is 22, is therefore too short.
    EXPECT_EQ(dt_check_prefix(hex("03 00 00 17 02 F0 80"), 23, 1028, &len, &eot), rfc1006_outcome::ok);
    EXPECT_EQ(len, 23u);
    EXPECT_TRUE(eot);
    EXPECT_EQ(dt_check_prefix(hex("03 00 00 16 02 F0 80"), 23, 1028, &len, &eot), rfc1006_outcome::tpkt_too_short);
    EXPECT_EQ(dt_check_prefix(hex("03 00 00 17 02 F0 01"), 23, 1028, &len, &eot), rfc1006_outcome::not_dt);
    EXPECT_EQ(dt_check_prefix(hex("53 35 10 01 03 06 0F"), 23, 1028, &len, &eot), rfc1006_outcome::not_tpkt);
}

TEST(Rfc1006Dt, TpktHeadCheck)
{
    size_t len = 0;
    // Two octets do not yet hold the length, which makes this incomplete and not an error. From
    // four octets on the length can be judged, even if the rest is still to come.
    EXPECT_EQ(tpkt_check_head(hex("03 00"), 7, 1028, &len), rfc1006_outcome::incomplete);
    EXPECT_EQ(tpkt_check_head(hex("03 00 01 E7"), 7, 1028, &len), rfc1006_outcome::ok);
    EXPECT_EQ(len, 487u);
    // Hex 0405 is 1029, one above the limit.
    EXPECT_EQ(tpkt_check_head(hex("03 00 04 05"), 7, 1028, &len), rfc1006_outcome::tpkt_too_long);
    // Even with a minimum of 0, a length of 3 is refused, as the TPKT head alone has 4 octets.
    EXPECT_EQ(tpkt_check_head(hex("03 00 00 03"), 0, 1028, &len), rfc1006_outcome::tpkt_too_short);
    EXPECT_EQ(tpkt_check_head(hex("04 00 00 20"), 7, 1028, &len), rfc1006_outcome::not_tpkt);
}

}  // namespace
