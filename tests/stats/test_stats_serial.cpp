// qx512_server's figures against the RK 512 emulator on a pseudo-terminal:
// line-quality totals as the block shows them, but never rolled over.
#include <vector>

#include "result_codes.h"
#include "serial_fixture.h"
#include "stats_reading.h"

namespace {

// One row: plc holds extra emulator arguments and rc extra rc-file text, both passed to start();
// the rest is what the fetch must return and the line totals it must leave.
struct line_case {
    const char* name;
    std::vector<std::string> plc;
    std::string rc;
    int8_t code;
    unsigned sent, send_err, recv, recv_err;
};

// The totals count attempts, not jobs. Two NAKs and a good third try give 3 sent, 2 of them
// errors, and 1 received; two bad BCCs give 1 sent and 3 received, 2 of them errors.
const line_case line_cases[] = {
    {"NAK twice, third try good", {"--fault", "nak", "--fault-count", "2"}, "", RET_FETCH_DONE, 3, 2, 1, 0},
    {"NAK always, TDS attempts", {"--fault", "nak", "--fault-count", "0"}, "TDS 3\n", RET_SERIAL_SEND_TIMEOUT, 3, 3, 0, 0},
    {"wrong BCC twice, TDR repeats", {"--fault", "bad-bcc", "--fault-count", "2"}, "", RET_FETCH_DONE, 1, 0, 3, 2},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// line_case.
void PrintTo(const line_case& c, std::ostream* os) { *os << c.name; }

class StatsSerial : public SerialTest, public ::testing::WithParamInterface<line_case> {};
class StatsSerialTotals : public SerialTest {};

}  // namespace

TEST_P(StatsSerial, LineTotalsAndResultOfOneFetch)
{
    const line_case& c = GetParam();
    start(c.plc, c.rc);
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(8, 0);
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 8, 0, 30), c.code);
    const qx_stats_area a = read_stats(rc_);
    EXPECT_STREQ(a.server_name, "qx512_server");
    EXPECT_EQ(a.flags & QX_STATS_HAS_LINE, QX_STATS_HAS_LINE);
    EXPECT_EQ(a.line.sent, c.sent);
    EXPECT_EQ(a.line.send_errors, c.send_err);
    EXPECT_EQ(a.line.received, c.recv);
    EXPECT_EQ(a.line.receive_errors, c.recv_err);
    EXPECT_EQ(ended(a, CMD_FETCH, c.code), 1u);
    // Repeats on the line are no new jobs: even after three sends exactly one fetch has ended.
    EXPECT_EQ(ended_total(command_of(a, CMD_FETCH)), 1u);
    EXPECT_EQ(a.bytes_from_plc, c.code > 0 ? 8u : 0u);
}

// googletest takes only letters, digits and underscores in a test name, so "NAK twice, third try
// good" becomes NAK_twice__third_try_good. Two rows must not become equal this way.
INSTANTIATE_TEST_SUITE_P(Table, StatsSerial, ::testing::ValuesIn(line_cases), [](const auto& info) {
    std::string s = info.param.name;
    for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
});

TEST_F(StatsSerialTotals, LineTotalsKeepGrowingWhereTheBlockRollsOver)
{
    start({}, "MAXTRANS 2\n");
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(8, 0);
    for (int k = 0; k < 5; ++k) ASSERT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 8, 0, 30), RET_FETCH_DONE);
    const qx_stats_area a = read_stats(rc_);
    EXPECT_EQ(a.line.sent, 5u);
    EXPECT_EQ(a.line.received, 5u);
    // After the same five fetches the block's own total is below 5, while the area has counted all
    // five.
    EXPECT_LT(block_of(h).tot_send, 5);
    EXPECT_EQ(command_of(a, CMD_FETCH).ended[RET_FETCH_DONE], 5u);
}
