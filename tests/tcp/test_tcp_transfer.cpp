// The timed transfer steps over a socket pair: what a peer sends and the
// result code each receive step makes of it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "printed_name.h"
#include "result_codes.h"
#include "tcp_link_table.h"
#include "tcp_transfer.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Each byte takes three characters, two digits and a separator, and the last one needs no
// separator: "53 35" has 5 characters, so i = 0 and 3 give 0x53 and 0x35. Empty text gives no
// bytes.
bytes_t hex(const std::string& text)
{
    bytes_t out;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

enum class step { recv_ack, recv_tpkt };

// The result must not be 0, because run() takes 0 as "not finished yet".
struct transfer_case {
    const char* name;
    step what;
    std::string sent;
    int result;
};
void PrintTo(const transfer_case& c, std::ostream* os) { *os << c.name; }

// A connection on one end of a socket pair; the test plays the peer.
struct paired_conn {
    ip_conn c{};
    // c.tel points into this vector, so it must not be resized once the constructor has run.
    std::vector<uint8_t> tel = std::vector<uint8_t>(conn_tel_size);
    int peer = -1;

    paired_conn()
    {
        int sv[2];
        // EXPECT rather than ASSERT, since a constructor cannot use GoogleTest's fatal assertions.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // Only the end under test is non-blocking: a receive that finds no bytes returns at once,
        // and the passes in run() stay bounded.
        fcntl(sv[0], F_SETFL, O_NONBLOCK);
        c.fd = sv[0];
        peer = sv[1];
        c.tel = tel.data();
        c.poll_pause_ms = 1;
    }
    ~paired_conn()
    {
        close(c.fd);
        close(peer);
    }
    // Passes until the step is done or fails; the peer's bytes are all there.
    int run(step what)
    {
        int r = 0;
        // A step that never finishes leaves r at 0 after 1000 passes, which fails the comparison
        // in the test instead of hanging it.
        for (int pass = 0; pass < 1000 && r == 0; ++pass) {
            // The test does no polling of its own, so it marks input as present before every pass.
            c.seen_input = 1;
            r = what == step::recv_ack ? xfer_recv_ack(&c, 0, 5000) : xfer_recv_tpkt(&c, 1028, 5000);
        }
        return r;
    }
};

class TcpTransfer : public testing::TestWithParam<transfer_case> {};

TEST_P(TcpTransfer, ReceiveStepResult)
{
    const transfer_case& t = GetParam();
    paired_conn p;
    const bytes_t b = hex(t.sent);
    ASSERT_EQ(send(p.peer, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
    EXPECT_EQ(p.run(t.what), t.result);
}

// Bytes 2 and 3 of a TPKT hold its whole length, high byte first. 00 09 matches the nine bytes
// sent; 00 06 is less than the 4-byte header plus a 3-byte DT prefix; 04 05 is 1029, one above the
// 1028 that run() allows. The last two cases send the header alone, so it must be enough for the
// refusal.
const transfer_case transfer_cases[] = {
    {"ack_ok", step::recv_ack, "53 35 10 01 03 06 0F 03 00 FF 07 00 00 00 00 00", 1},
    {"ack_with_error_number", step::recv_ack, "53 35 10 01 03 06 0F 03 0A FF 07 00 00 00 00 00", RET_PLC_ERROR},
    {"ack_malformed", step::recv_ack, "53 35 10 01 03 06 0F 03 00 00 07 00 00 00 00 00", RET_ACK_HEADER_WRONG},
    {"tpkt_whole", step::recv_tpkt, "03 00 00 09 02 F0 80 AA BB", 9},
    {"tpkt_not_a_tpkt", step::recv_tpkt, "53 35 10 01", RET_ACK_HEADER_WRONG},
    {"tpkt_below_a_dt_prefix", step::recv_tpkt, "03 00 00 06", RET_RFC_FORMAT},
    {"tpkt_above_the_limit", step::recv_tpkt, "03 00 04 05", RET_RFC_FORMAT},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TcpTransfer, testing::ValuesIn(transfer_cases),
                         [](const testing::TestParamInfo<transfer_case>& i) { return std::string(i.param.name); });

// A fetch's reply (acknowledgement, 6 data bytes) cut into sends at these
// offsets, followed by bytes of the next telegram.
struct ahead_case {
    const char* name;
    // Offsets must ascend and stay below 25, the length of acknowledgement (16), data (6) and next
    // telegram's start (3); the test adds 25 itself.
    std::vector<size_t> cuts;
};
void PrintTo(const ahead_case& c, std::ostream* os) { *os << c.name; }

class TcpTransferAhead : public testing::TestWithParam<ahead_case> {};

// The acknowledgement's recv takes along what came of the data, never more;
// the data step counts it and completes the data, however the reply was cut.
TEST_P(TcpTransferAhead, DataBehindTheAcknowledgement)
{
    const bytes_t ack = hex("53 35 10 01 03 06 0F 03 00 FF 07 00 00 00 00 00");
    const bytes_t data = hex("11 22 33 44 55 66");
    const bytes_t next = hex("53 35 10");
    bytes_t reply = ack;
    reply.insert(reply.end(), data.begin(), data.end());
    reply.insert(reply.end(), next.begin(), next.end());
    std::vector<size_t> cuts = GetParam().cuts;
    cuts.push_back(reply.size());
    paired_conn p;
    bool ack_in = false;
    int r = 0;
    size_t from = 0;
    for (const size_t to : cuts) {
        ASSERT_EQ(send(p.peer, reply.data() + from, to - from, 0), static_cast<ssize_t>(to - from));
        from = to;
        // Several passes follow each piece, so one piece can finish the acknowledgement and then
        // feed the data step. With a cut at 18 the data step has 2 of 6 bytes and returns 0 until
        // the second send brings the rest.
        for (int pass = 0; pass < 5 && r != 1; ++pass) {
            p.c.seen_input = 1;
            if (!ack_in) {
                const int a = xfer_recv_ack_ahead(&p.c, static_cast<int32_t>(data.size()), 5000);
                ASSERT_GE(a, 0);
                ack_in = a == 1;
                continue;
            }
            r = xfer_recv_behind_ack(&p.c, static_cast<int32_t>(data.size()), 5000);
            ASSERT_GE(r, 0);
        }
    }
    ASSERT_EQ(r, 1);
    // The data must lie directly behind the 16 acknowledgement bytes in the telegram buffer.
    EXPECT_EQ(bytes_t(p.tel.begin() + 16, p.tel.begin() + 16 + static_cast<ptrdiff_t>(data.size())), data);
    uint8_t rest[16] = {};
    // Had a step read too far, these three bytes would be missing from the socket.
    EXPECT_EQ(recv(p.c.fd, rest, sizeof rest, MSG_DONTWAIT), static_cast<ssize_t>(next.size()));
    EXPECT_EQ(bytes_t(rest, rest + next.size()), next);
}

const ahead_case ahead_cases[] = {
    {"whole", {}},
    {"acknowledgement_then_data", {16}},
    {"acknowledgement_and_part_of_the_data", {18}},
    {"acknowledgement_in_two_parts", {10}},
    {"in_bytes_here_and_there", {3, 10, 16, 17, 19}},
};

INSTANTIATE_TEST_SUITE_P(Cuts, TcpTransferAhead, testing::ValuesIn(ahead_cases), printed_name{});

TEST(TcpTransferCodes, FailuresWithoutASocket)
{
    ip_conn c{};
    std::vector<uint8_t> tel(conn_tel_size);
    c.tel = tel.data();
    // No open socket has descriptor -1, so the failures here need no peer.
    c.fd = -1;
    EXPECT_EQ(xfer_send(&c, 16, 5000), RET_SEND_TIMEOUT);
    EXPECT_EQ(xfer_recv(&c, 16, 5000), -2);
    EXPECT_EQ(xfer_recv_tpkt(&c, 1028, 5000), RET_NO_CONNECTION);
    // One byte more than the buffer holds: the code differs from the -2 above on the same
    // descriptor, so the size decides here, not the socket.
    EXPECT_EQ(xfer_recv(&c, conn_tel_size + 1, 5000), RET_DATA_TIMEOUT);
    EXPECT_EQ(xfer_recv_ack(&c, conn_tel_size, 5000), RET_ACK_TIMEOUT);
}

// The same outcome maps to different codes by operation: a failed socket is RET_NO_CONNECTION for
// a TPKT but -4 for a plain receive.
TEST(TcpTransferCodes, TimeOutsByOperation)
{
    EXPECT_EQ(xfer_result_code(xfer_op::send, xfer_outcome::timed_out), RET_SEND_TIMEOUT);
    EXPECT_EQ(xfer_result_code(xfer_op::recv, xfer_outcome::timed_out), RET_DATA_TIMEOUT);
    EXPECT_EQ(xfer_result_code(xfer_op::recv_ack, xfer_outcome::timed_out), RET_ACK_TIMEOUT);
    EXPECT_EQ(xfer_result_code(xfer_op::recv_tpkt, xfer_outcome::timed_out), RET_ACK_TIMEOUT);
    EXPECT_EQ(xfer_result_code(xfer_op::recv_tpkt, xfer_outcome::socket_failed), RET_NO_CONNECTION);
    EXPECT_EQ(xfer_result_code(xfer_op::recv, xfer_outcome::socket_failed), -4);
    EXPECT_EQ(xfer_result_code(xfer_op::recv, xfer_outcome::poll_failed), -1);
}

}  // namespace
