// The PLC emulator against a small client built on our codecs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rfc1006_connect.h"
#include "rfc1006_dt.h"
#include "rfc1006_tpkt.h"
#include "s7_pdu.h"
#include "s7_plc_process.h"
#include "s7_plc_session.h"
#include "s7_test_client.h"
#include "temp_dir.h"

namespace {

using bytes_t = s7_test_client::bytes_t;

// Binary TSAPs, opened with text_tsaps false; the trace shows them as 0100 and 0302. The text pair
// below goes with true.
const bytes_t s7_local = {0x01, 0x00};
const bytes_t s7_remote = {0x03, 0x02};
const bytes_t text_local = {'Q', 'X', 'T', 'C', 'P', '0', 'W', 'R'};
const bytes_t text_remote = {'R', 'E', 'M', 'O', 'T', 'E', 'W', 'R'};

// Takes the left side by value, so the copy grows and the caller's bytes stay as they were.
bytes_t operator+(bytes_t a, const bytes_t& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes a fresh DB holds from offset from onwards. They follow from the DB number and the
// offset, so a read at a wrong place shows up as wrong data.
bytes_t pattern(int db, size_t from, size_t n)
{
    bytes_t b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = plc_pattern(db, from + i);
    return b;
}

// The tests call this while the emulator is still running, so they count on its lines reaching the
// file without waiting for its exit.
std::string trace_of(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(S7Plc, S7SessionReadsWritesAndRefuses)
{
    temp_dir dir;
    const std::string trace = dir.file("trace");
    s7_plc_process plc({"--db", "10:1000", "--db", "5:100", "--trace", trace});
    ASSERT_TRUE(plc.start());
    s7_test_client c("127.0.0.1", plc.port());
    ASSERT_TRUE(c.connected());
    rfc1006_tpdu_size tpdu;
    ASSERT_EQ(c.open(s7_local, s7_remote, &tpdu, false), rfc1006_outcome::ok);
    EXPECT_EQ(tpdu.size, 1024u);
    uint16_t pdu = 0;
    ASSERT_EQ(c.setup(s7_setup_pdu_size(tpdu.size, 480), &pdu), s7_outcome::ok);
    EXPECT_EQ(pdu, 480);

    bytes_t data;
    ASSERT_EQ(c.read(10, 2, 222, &data), s7_outcome::ok);
    EXPECT_EQ(data, pattern(10, 2, 222));
    const bytes_t written = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    // Bytes 95 to 99 are the last five of the 100-byte DB. The read back starts one byte earlier
    // to show that byte 94 kept its pattern.
    ASSERT_EQ(c.write(5, 95, written), s7_outcome::ok);
    ASSERT_EQ(c.read(5, 94, 6, &data), s7_outcome::ok);
    EXPECT_EQ(data, (bytes_t{plc_pattern(5, 94), 0xDE, 0xAD, 0xBE, 0xEF, 0x01}));
    EXPECT_EQ(c.read(11, 0, 10, &data), s7_outcome::item_no_such_db);
    // One byte too far: 95 + 6 and, in the write below, 96 + 5 both end at 101 in a DB of 100
    // bytes.
    EXPECT_EQ(c.read(5, 95, 6, &data), s7_outcome::item_beyond_db);
    EXPECT_EQ(c.write(5, 96, written), s7_outcome::item_beyond_db);
    // Asks the process itself, not the protocol, and so also shows that the refused write changed
    // nothing.
    EXPECT_EQ(plc.dump(5), pattern(5, 0, 95) + written);

    const std::string t = trace_of(trace);
    EXPECT_NE(t.find("1 CR calling=0100 called=0302 tpdu=1024 len=22"), std::string::npos) << t;
    // The trace gives addresses in bits: byte 2 is bit 16, and byte 96 in the next check is bit
    // 768. The leading 1 is the connection's number.
    EXPECT_NE(t.find("1 READ db=10 bit=16 count=222 rc=FF"), std::string::npos) << t;
    EXPECT_NE(t.find("1 WRITE db=5 bit=768 count=5 rc=05"), std::string::npos) << t;
}

TEST(S7Plc, ConfirmKnobs)
{
    // text selects the TSAP pair and the stricter check that goes with it. tpdu is compared only
    // when the outcome is ok, so the failing cases leave it 0.
    struct knob_case {
        std::vector<std::string> args;
        bool text;
        rfc1006_outcome outcome;
        uint32_t tpdu;
    };
    const knob_case cases[] = {
        {{"--tpdu", "512"}, true, rfc1006_outcome::ok, 512},
        {{"--tpdu", "128"}, false, rfc1006_outcome::ok, 128},
        {{"--tpdu", "4096"}, true, rfc1006_outcome::ok, 4096},
        {{"--cc-calling-off"}, true, rfc1006_outcome::cc_bad_calling_tsap, 0},
        {{"--cc-called-off"}, false, rfc1006_outcome::cc_bad_called_tsap, 0},
        {{"--cc-extra-param"}, true, rfc1006_outcome::cc_bad_li, 0},
        {{"--cc-not-tpkt"}, true, rfc1006_outcome::not_tpkt, 0},
        {{"--cc-class", "10"}, true, rfc1006_outcome::ok, 1024},
    };
    for (const auto& k : cases) {
        // A fresh emulator for each case, since the knobs are command line arguments. It ends with
        // the loop's turn.
        s7_plc_process plc(k.args);
        ASSERT_TRUE(plc.start());
        s7_test_client c("127.0.0.1", plc.port());
        rfc1006_tpdu_size tpdu;
        EXPECT_EQ(c.open(k.text ? text_local : s7_local, k.text ? text_remote : s7_remote, &tpdu, k.text),
                  k.outcome)
            << k.args[0];
        if (k.outcome == rfc1006_outcome::ok) {
            EXPECT_EQ(tpdu.size, k.tpdu) << k.args[0];
        }
    }
}

TEST(S7Plc, S7Knobs)
{
    // read and read_count matter only if setup is ok; the other cases stop before the read.
    struct knob_case {
        std::vector<std::string> args;
        s7_outcome setup, read;
        size_t read_count;
    };
    // The setup asks for 480, so an offer of 481 is too large. The longest read is the PDU size
    // less 18: 480 gives 462 and 240 gives 222. The short read of 100 bytes still counts as ok, so
    // only the count reveals it, while splitting the answer must lose nothing.
    const knob_case cases[] = {
        {{"--pdu-offer", "50"}, s7_outcome::setup_pdu_too_small, s7_outcome::ok, 0},
        {{"--pdu-offer", "481"}, s7_outcome::setup_pdu_too_large, s7_outcome::ok, 0},
        {{"--pdu-max", "240"}, s7_outcome::ok, s7_outcome::ok, 222},
        {{"--wrong-ref"}, s7_outcome::setup_wrong_header, s7_outcome::ok, 0},
        {{"--answer-type", "2"}, s7_outcome::setup_wrong_header, s7_outcome::ok, 0},
        {{"--setup-extra", "2"}, s7_outcome::setup_wrong_header, s7_outcome::ok, 0},
        {{"--item-rc", "03"}, s7_outcome::ok, s7_outcome::item_error, 0},
        {{"--item-rc", "0A"}, s7_outcome::ok, s7_outcome::item_no_such_db, 0},
        {{"--short-read", "100"}, s7_outcome::ok, s7_outcome::ok, 100},
        {{"--split", "3"}, s7_outcome::ok, s7_outcome::ok, 462},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args = {"--db", "10:1000"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        s7_plc_process plc(args);
        ASSERT_TRUE(plc.start());
        s7_test_client c("127.0.0.1", plc.port());
        rfc1006_tpdu_size tpdu;
        ASSERT_EQ(c.open(s7_local, s7_remote, &tpdu, false), rfc1006_outcome::ok);
        uint16_t pdu = 0;
        // The reads below need the granted size, so a wrong outcome here ends the test, not just
        // this case.
        ASSERT_EQ(c.setup(480, &pdu), k.setup) << k.args[0];
        if (k.setup != s7_outcome::ok)
            continue;
        bytes_t data;
        EXPECT_EQ(c.read(10, 2, static_cast<uint16_t>(s7_max_read(pdu)), &data), k.read) << k.args[0];
        // An item refused with an error must hand over no data.
        EXPECT_EQ(data.size(), k.read_count) << k.args[0];
        if (k.read == s7_outcome::ok) {
            EXPECT_EQ(data, pattern(10, 2, k.read_count)) << k.args[0];
        }
    }
}

// The 16-byte header of a fetch or write request. start and words go high byte first: 500 words
// become 01 F4. words counts two bytes each, so 500 words announce 1000 bytes of data.
bytes_t fw_header(uint8_t op, uint8_t db, uint16_t start, uint16_t words)
{
    return {'S', '5', 0x10, 0x01, 0x03, op, 0x03, 0x08, 0x01, db,
            uint8_t(start >> 8), uint8_t(start), uint8_t(words >> 8), uint8_t(words), 0xFF, 0x02};
}

TEST(S7Plc, FetchWriteInDtTpdus)
{
    temp_dir dir;
    const std::string trace = dir.file("trace");
    s7_plc_process plc({"--db", "5:2000", "--tpdu", "512", "--trace", trace});
    ASSERT_TRUE(plc.start());
    s7_test_client c("127.0.0.1", plc.port());
    rfc1006_tpdu_size tpdu;
    ASSERT_EQ(c.open(text_local, text_remote, &tpdu, true), rfc1006_outcome::ok);
    ASSERT_EQ(tpdu.size, 512u);

    bytes_t data(1000);
    // 13 is odd, so 256 neighbouring bytes all differ and a lost or swapped piece shows up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    // Operation 0x03 writes. Header and data make 1016 bytes; each TPDU of 512 carries 505 of
    // them, so two full ones and one with the last 6 go out, which the trace check below shows as
    // 512, 512 and 13.
    ASSERT_TRUE(c.send_in_dts(fw_header(0x03, 5, 10, 500) + data, tpdu.size));
    uint8_t ack[16];
    rfc1006_gather g;
    rfc1006_gather_start(g, ack, rfc1006_tpkt_limit(tpdu.size));
    // ok means that the last TPDU has come; whether the message has the right length is the
    // separate check below.
    ASSERT_EQ(c.recv_message(g), rfc1006_outcome::ok);
    EXPECT_EQ(rfc1006_gather_expect(g, 16), rfc1006_outcome::ok);
    // Byte 5 is where the request carries its operation: write 0x03 is answered with 0x04.
    EXPECT_EQ(ack[5], 0x04);
    EXPECT_EQ(ack[8], 0x00);

    // Operation 0x05 fetches the same 500 words. The answer is again 1016 bytes and so needs the
    // three TPDUs tested below.
    ASSERT_TRUE(c.send_in_dts(fw_header(0x05, 5, 10, 500), tpdu.size));
    bytes_t answer(16 + 1000);
    rfc1006_gather_start(g, answer, rfc1006_tpkt_limit(tpdu.size));
    ASSERT_EQ(c.recv_message(g), rfc1006_outcome::ok);
    EXPECT_EQ(g.tpdus, 3u);
    EXPECT_EQ(rfc1006_gather_expect(g, 1016), rfc1006_outcome::ok);
    // The data starts behind the answer's 16-byte header.
    EXPECT_EQ(bytes_t(answer.begin() + 16, answer.end()), data);

    const std::string t = trace_of(trace);
    // One string over four lines also fixes their order: all three TPDUs arrive before the write
    // is carried out.
    EXPECT_NE(t.find("1 DT len=512 eot=0\n1 DT len=512 eot=0\n1 DT len=13 eot=1\n1 FWWRITE db=5 start=10 words=500 err=0"),
              std::string::npos)
        << t;
}

TEST(S7Plc, FetchShortDataAndDisconnect)
{
    s7_plc_process plc({"--db", "5:100", "--short-data", "2", "--answer-tpdu", "128"});
    ASSERT_TRUE(plc.start());
    s7_test_client c("127.0.0.1", plc.port());
    rfc1006_tpdu_size tpdu;
    ASSERT_EQ(c.open(text_local, text_remote, &tpdu, true), rfc1006_outcome::ok);
    ASSERT_TRUE(c.send_in_dts(fw_header(0x05, 5, 0, 50), tpdu.size));
    bytes_t answer(16 + 100);
    rfc1006_gather g;
    rfc1006_gather_start(g, answer, rfc1006_tpkt_limit(tpdu.size));
    // The message ends properly in its last TPDU although data is missing; only the comparison
    // with 16 + 100 bytes finds the gap.
    ASSERT_EQ(c.recv_message(g), rfc1006_outcome::ok);
    EXPECT_EQ(rfc1006_gather_expect(g, 116), rfc1006_outcome::data_incomplete);

    // Here the connection is still confirmed, and the close falls on the setup that follows.
    s7_plc_process closing({"--close-after", "2"});
    ASSERT_TRUE(closing.start());
    s7_test_client d("127.0.0.1", closing.port());
    ASSERT_EQ(d.open(s7_local, s7_remote, &tpdu, false), rfc1006_outcome::ok);
    uint16_t pdu = 0;
    EXPECT_EQ(d.setup(480, &pdu), s7_outcome::setup_cut_short);  // nothing came: the stream ended
}

// Three clients in turn use one emulator, each in its own block so that its socket closes before
// the next connects. The trace numbers them 1 to 3. Each refusal looks the same to the client, as
// an answer that never comes, so the trace has to tell the reasons apart.
TEST(S7Plc, RefusesWhatARealPlcRefuses)
{
    temp_dir dir;
    const std::string trace = dir.file("trace");
    s7_plc_process plc({"--db", "10:1000", "--pdu-max", "240", "--trace", trace});
    ASSERT_TRUE(plc.start());
    {
        s7_test_client c("127.0.0.1", plc.port());
        rfc1006_tpdu_size tpdu;
        ASSERT_EQ(c.open(s7_local, s7_remote, &tpdu, false), rfc1006_outcome::ok);
        uint16_t pdu = 0;
        ASSERT_EQ(c.setup(480, &pdu), s7_outcome::ok);
        ASSERT_EQ(pdu, 240);
        bytes_t data;
        // One byte above the limit: 240 less 18 leaves 222 for a read.
        EXPECT_EQ(c.read(10, 0, 223, &data), s7_outcome::answer_cut_short);
    }
    {
        s7_test_client c("127.0.0.1", plc.port());
        rfc1006_tpdu_size tpdu;
        ASSERT_EQ(c.open(s7_local, s7_remote, &tpdu, false), rfc1006_outcome::ok);
        uint16_t pdu = 0;
        ASSERT_EQ(c.setup(240, &pdu), s7_outcome::ok);
        // A write needs 28 bytes beside its data, so 213 bytes make a PDU of 241, one more than
        // was granted.
        EXPECT_EQ(c.write(10, 0, bytes_t(213, 0)), s7_outcome::answer_cut_short);
    }
    {
        s7_test_client c("127.0.0.1", plc.port());
        rfc1006_tpdu_size tpdu;
        ASSERT_EQ(c.open(text_local, text_remote, &tpdu, true), rfc1006_outcome::ok);
        // Cuts the message by 1029 instead of the agreed tpdu.size, so the first DT is already
        // longer than the 1024 that the connection allows.
        ASSERT_TRUE(c.send_in_dts(fw_header(0x03, 10, 0, 600) + bytes_t(1200, 0), 1029));
        bytes_t ack(16);
        rfc1006_gather g;
        rfc1006_gather_start(g, ack, rfc1006_tpkt_limit(tpdu.size));
        EXPECT_EQ(c.recv_message(g), rfc1006_outcome::incomplete);
    }
    const std::string t = trace_of(trace);
    EXPECT_NE(t.find("1 BAD read of 223 above pdu 240"), std::string::npos) << t;
    EXPECT_NE(t.find("2 BAD pdu 241 above 240"), std::string::npos) << t;
    EXPECT_NE(t.find("3 BAD DT len=1029 above tpdu 1024"), std::string::npos) << t;
}

}  // namespace
