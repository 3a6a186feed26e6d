// The PLC emulator against a small client built on our codecs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "rfc1006_connect.h"
#include "rfc1006_dt.h"
#include "rfc1006_tpkt.h"
#include "s7_pdu.h"
#include "s7_plc_process.h"
#include "s7_plc_session.h"
#include "temp_dir.h"

namespace {

using bytes_t = std::vector<uint8_t>;

const bytes_t s7_local = {0x01, 0x00};
const bytes_t s7_remote = {0x03, 0x02};
const bytes_t text_local = {'Q', 'X', 'T', 'C', 'P', '0', 'W', 'R'};
const bytes_t text_remote = {'R', 'E', 'M', 'O', 'T', 'E', 'W', 'R'};

class plc_client {
public:
    explicit plc_client(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~plc_client() { close(fd_); }
    bool connected() const { return connected_; }

    bool send_all(const uint8_t* p, size_t n)
    {
        return ::send(fd_, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    }
    bool send_all(const bytes_t& b) { return send_all(b.data(), b.size()); }

    // Up to n bytes within timeout_ms; 0 on time-out or end of stream.
    size_t recv_some(uint8_t* p, size_t n, int timeout_ms = 3000)
    {
        pollfd pf{fd_, POLLIN, 0};
        if (poll(&pf, 1, timeout_ms) <= 0)
            return 0;
        const ssize_t got = recv(fd_, p, n, 0);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

    // One whole TPKT; empty on time-out, end of stream or no TPKT.
    bytes_t recv_tpkt()
    {
        bytes_t b(4);
        if (!recv_exact(b.data(), 4))
            return {};
        size_t len = 0;
        if (tpkt_check_head(b, 4, 65535, &len) != rfc1006_outcome::ok)
            return b;
        b.resize(len);
        return recv_exact(b.data() + 4, len - 4) ? b : bytes_t{};
    }

    // One message of DT TPDUs, read only as far as the gatherer wants.
    rfc1006_outcome recv_message(rfc1006_gather& g)
    {
        rfc1006_outcome o = rfc1006_outcome::incomplete;
        for (int guard = 0; guard < 100000 && o == rfc1006_outcome::incomplete; ++guard) {
            uint8_t buf[4096];
            const size_t want = std::min(rfc1006_gather_wanted(g), sizeof buf);
            const size_t n = recv_some(buf, want);
            if (n == 0)
                return rfc1006_outcome::incomplete;
            size_t used = 0;
            o = rfc1006_gather_feed(g, std::span<const uint8_t>(buf, n), &used);
        }
        return o;
    }

    // CR with the given TSAPs; returns the CC check's outcome.
    rfc1006_outcome open(const bytes_t& local, const bytes_t& remote, rfc1006_tpdu_size* tpdu,
                         bool text_tsaps)
    {
        uint8_t cr[64];
        const size_t n = rfc1006_build_cr(cr, local, remote);
        if (!send_all(cr, n))
            return rfc1006_outcome::incomplete;
        const bytes_t cc = recv_tpkt();
        rfc1006_cc_expect expect{local, remote, text_tsaps};
        return rfc1006_check_cc(cc, expect, tpdu);
    }

    s7_outcome setup(uint16_t asked, uint16_t* granted)
    {
        uint8_t req[32];
        send_all(req, s7_build_setup(req, 2, asked));
        return s7_check_setup_answer(recv_tpkt(), 2, asked, granted);
    }

    s7_outcome read(uint16_t db, uint32_t addr, uint16_t count, bytes_t* data)
    {
        uint8_t req[64];
        send_all(req, s7_build_read(req, 2, db, addr, count));
        const bytes_t answer = recv_tpkt();
        std::span<const uint8_t> got;
        const s7_outcome o = s7_check_read_answer(answer, 2, count, &got);
        data->assign(got.begin(), got.end());
        return o;
    }

    s7_outcome write(uint16_t db, uint32_t addr, const bytes_t& data)
    {
        bytes_t req(64 + data.size());
        send_all(req.data(), s7_build_write(req, 2, db, addr, data));
        return s7_check_write_answer(recv_tpkt(), 2);
    }

private:
    bool recv_exact(uint8_t* p, size_t n)
    {
        for (size_t done = 0, guard = 0; done < n; ++guard) {
            const size_t got = recv_some(p + done, n - done);
            if (got == 0 || guard > 100000)
                return false;
            done += got;
        }
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
};

bytes_t operator+(bytes_t a, const bytes_t& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes_t pattern(int db, size_t from, size_t n)
{
    bytes_t b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = plc_pattern(db, from + i);
    return b;
}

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
    plc_client c(plc.port());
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
    ASSERT_EQ(c.write(5, 95, written), s7_outcome::ok);
    ASSERT_EQ(c.read(5, 94, 6, &data), s7_outcome::ok);
    EXPECT_EQ(data, (bytes_t{plc_pattern(5, 94), 0xDE, 0xAD, 0xBE, 0xEF, 0x01}));
    EXPECT_EQ(c.read(11, 0, 10, &data), s7_outcome::item_no_such_db);
    EXPECT_EQ(c.read(5, 95, 6, &data), s7_outcome::item_beyond_db);
    EXPECT_EQ(c.write(5, 96, written), s7_outcome::item_beyond_db);
    EXPECT_EQ(plc.dump(5), pattern(5, 0, 95) + written);

    const std::string t = trace_of(trace);
    EXPECT_NE(t.find("1 CR calling=0100 called=0302 tpdu=1024 len=22"), std::string::npos) << t;
    EXPECT_NE(t.find("1 READ db=10 bit=16 count=222 rc=FF"), std::string::npos) << t;
    EXPECT_NE(t.find("1 WRITE db=5 bit=768 count=5 rc=05"), std::string::npos) << t;
}

TEST(S7Plc, ConfirmKnobs)
{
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
        s7_plc_process plc(k.args);
        ASSERT_TRUE(plc.start());
        plc_client c(plc.port());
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
    struct knob_case {
        std::vector<std::string> args;
        s7_outcome setup, read;
        size_t read_count;
    };
    const knob_case cases[] = {
        {{"--pdu-offer", "50"}, s7_outcome::setup_pdu_too_small, s7_outcome::ok, 0},
        {{"--pdu-offer", "481"}, s7_outcome::setup_pdu_too_large, s7_outcome::ok, 0},
        {{"--pdu-max", "240"}, s7_outcome::ok, s7_outcome::ok, 222},
        {{"--wrong-ref"}, s7_outcome::setup_wrong_header, s7_outcome::ok, 0},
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
        plc_client c(plc.port());
        rfc1006_tpdu_size tpdu;
        ASSERT_EQ(c.open(s7_local, s7_remote, &tpdu, false), rfc1006_outcome::ok);
        uint16_t pdu = 0;
        ASSERT_EQ(c.setup(480, &pdu), k.setup) << k.args[0];
        if (k.setup != s7_outcome::ok)
            continue;
        bytes_t data;
        EXPECT_EQ(c.read(10, 2, static_cast<uint16_t>(s7_max_read(pdu)), &data), k.read) << k.args[0];
        EXPECT_EQ(data.size(), k.read_count) << k.args[0];
        if (k.read == s7_outcome::ok) {
            EXPECT_EQ(data, pattern(10, 2, k.read_count)) << k.args[0];
        }
    }
}

// Sends a fetch/write telegram in DTs of the negotiated size.
void send_in_dts(plc_client& c, const bytes_t& msg, size_t tpdu)
{
    uint8_t out[4096];
    size_t done = 0;
    for (int guard = 0; guard < 1000 && done < msg.size(); ++guard)
        ASSERT_TRUE(c.send_all(out, rfc1006_build_next_dt(out, tpdu, msg, &done)));
}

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
    plc_client c(plc.port());
    rfc1006_tpdu_size tpdu;
    ASSERT_EQ(c.open(text_local, text_remote, &tpdu, true), rfc1006_outcome::ok);
    ASSERT_EQ(tpdu.size, 512u);

    bytes_t data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    send_in_dts(c, fw_header(0x03, 5, 10, 500) + data, tpdu.size);
    uint8_t ack[16];
    rfc1006_gather g;
    rfc1006_gather_start(g, ack, rfc1006_tpkt_limit(tpdu.size));
    ASSERT_EQ(c.recv_message(g), rfc1006_outcome::ok);
    EXPECT_EQ(rfc1006_gather_expect(g, 16), rfc1006_outcome::ok);
    EXPECT_EQ(ack[5], 0x04);
    EXPECT_EQ(ack[8], 0x00);

    send_in_dts(c, fw_header(0x05, 5, 10, 500), tpdu.size);
    bytes_t answer(16 + 1000);
    rfc1006_gather_start(g, answer, rfc1006_tpkt_limit(tpdu.size));
    ASSERT_EQ(c.recv_message(g), rfc1006_outcome::ok);
    EXPECT_EQ(g.tpdus, 3u);
    EXPECT_EQ(rfc1006_gather_expect(g, 1016), rfc1006_outcome::ok);
    EXPECT_EQ(bytes_t(answer.begin() + 16, answer.end()), data);

    const std::string t = trace_of(trace);
    EXPECT_NE(t.find("1 DT len=512 eot=0\n1 DT len=512 eot=0\n1 DT len=13 eot=1\n1 FWWRITE db=5 start=10 words=500 err=0"),
              std::string::npos)
        << t;
}

TEST(S7Plc, FetchShortDataAndDisconnect)
{
    s7_plc_process plc({"--db", "5:100", "--short-data", "2", "--answer-tpdu", "128"});
    ASSERT_TRUE(plc.start());
    plc_client c(plc.port());
    rfc1006_tpdu_size tpdu;
    ASSERT_EQ(c.open(text_local, text_remote, &tpdu, true), rfc1006_outcome::ok);
    send_in_dts(c, fw_header(0x05, 5, 0, 50), tpdu.size);
    bytes_t answer(16 + 100);
    rfc1006_gather g;
    rfc1006_gather_start(g, answer, rfc1006_tpkt_limit(tpdu.size));
    ASSERT_EQ(c.recv_message(g), rfc1006_outcome::ok);
    EXPECT_EQ(rfc1006_gather_expect(g, 116), rfc1006_outcome::data_incomplete);

    s7_plc_process closing({"--close-after", "2"});
    ASSERT_TRUE(closing.start());
    plc_client d(closing.port());
    ASSERT_EQ(d.open(s7_local, s7_remote, &tpdu, false), rfc1006_outcome::ok);
    uint16_t pdu = 0;
    EXPECT_EQ(d.setup(480, &pdu), s7_outcome::setup_cut_short);  // nothing came: the stream ended
}

}  // namespace
