// RFC1006 links end to end: fetch/write telegrams in data TPDUs between the
// client library, a real qxtcp_server and our PLC emulator on port 102.
#include <unistd.h>

#include <string>
#include <vector>

#include "iso_fixture.h"
#include "result_codes.h"

namespace {

using TcpRfc1006 = IsoTest;

std::vector<unsigned char> ramp(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed + i * 3);
    return v;
}

bool in_setup(int s) { return s == 50 || s == 55 || s == 60; }

TEST_F(TcpRfc1006, ConnectionRequestNamesTheTsapsByteForByte)
{
    start_link(false);
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output() << trace();
    // QXTCP0WR / TCPWRITE on the write connection, QXTCP0FE / TCPFETCH on the
    // fetch one: 8-character TSAPs make a CR of 34 bytes.
    EXPECT_EQ(traced("CR calling=5158544350305752 called=5443505752495445 tpdu=1024 len=34"), 1) << trace();
    EXPECT_EQ(traced("CR calling=5158544350304645 called=5443504645544348 tpdu=1024 len=34"), 1) << trace();
}

struct dt_case {
    const char* name;
    std::vector<std::string> knobs;
    bool write;
    int count;
    std::vector<std::string> dts;  // trace lines of the DTs that carry the request
};

TEST_F(TcpRfc1006, MessagesAreSplitIntoAndGatheredFromDataTpdus)
{
    const dt_case cases[] = {
        {"tpdu 512 write", {"--tpdu", "512"}, true, 1000, {"DT len=512 eot=0", "DT len=512 eot=0", "DT len=13 eot=1"}},
        {"tpdu 1024 fetch", {}, false, 2000, {"DT len=23 eot=1"}},
        {"tpdu 128 fetch in small answers", {"--tpdu", "128"}, false, 1000, {"DT len=23 eot=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop_link();
        start_link(false, c.knobs);
        ASSERT_TRUE(server->wait_connected(0)) << server->process().output() << trace();
        unsigned char h = open_handle();
        if (c.write) {
            const auto data = ramp(static_cast<size_t>(c.count), 1);
            ASSERT_EQ(qx7m_write(0, h, data.data(), 'D', 10, 0, c.count, 0, 10), RET_WRITE_DONE) << trace();
            const auto held = plc->dump(10);
            ASSERT_EQ(held.size(), 2000u);
            EXPECT_EQ(std::vector<unsigned char>(held.begin(), held.begin() + c.count), data);
        } else {
            std::vector<unsigned char> back(static_cast<size_t>(c.count), 0);
            ASSERT_EQ(qx7m_fetch(0, h, back.data(), 'D', 10, 0, c.count, 0, 10), RET_FETCH_DONE) << trace();
            const auto want = plc_pattern(10, 2000);
            EXPECT_EQ(back, std::vector<unsigned char>(want.begin(), want.begin() + c.count));
        }
        for (const auto& dt : c.dts) EXPECT_GE(traced(dt), 1) << dt << "\n" << trace();
    }
}

TEST_F(TcpRfc1006, ShortFetchDataEndWithMinus39)
{
    start_link(false, {"--short-data", "10"});
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    std::vector<unsigned char> buf(2000, 0);
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 100, 0, 10), RET_RFC_INCOMPLETE);
    // Split over several DTs the shortfall is found at the last one.
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 2000, 0, 10), RET_RFC_INCOMPLETE);
}

TEST_F(TcpRfc1006, EmptyDataTpdusWithoutEndCannotHoldAFetch)
{
    // The acknowledgement comes in a DT without EOT, then empty DTs every 5 ms, never the last one.
    start_link(false, {"--empty-dts", "5"});
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    std::vector<unsigned char> buf(100, 0);
    // The data get the time of one receive, as on TCP native links; then the
    // input is discarded and the fetch connection is made anew.
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 100, 0, 60), RET_FETCH_FAILED) << trace();
    EXPECT_TRUE(wait_traced("CR ", 3, 30000)) << trace();
}

TEST_F(TcpRfc1006, RefusedConfirmsKeepTheLinkDownAndAreRetried)
{
    const std::vector<std::string> knobs[] = {
        {"--cc-calling-off"}, {"--cc-called-off"}, {"--cc-extra-param"}, {"--cc-not-tpkt"}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k[0]);
        stop_link();
        start_link(false, k);
        // Each refusal closes and connects anew (after a pause of 5 s).
        EXPECT_TRUE(wait_traced("CR ", 3, 20000)) << trace();
        const link_status_entry& e = server->segment()->hdr.link_status[0];
        EXPECT_NE(shm_load(e.write_conn_state), 100);
        EXPECT_NE(shm_load(e.fetch_conn_state), 100);
        unsigned char h = open_handle();
        std::vector<unsigned char> buf(10, 0);
        EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 10, 0, 10), RET_NO_CONNECTION);
        EXPECT_EQ(traced("FETCH"), 0);
    }
}

TEST_F(TcpRfc1006, TheTwoConnectionsAreNeverInSetUpTogether)
{
    // Confirms trickle in byte by byte. A restarted PLC drops both
    // connections at once, so both come back side by side.
    start_link(false, {"--split", "1"});
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    const link_status_entry& e = server->segment()->hdr.link_status[0];
    const int confirms = traced("CC ");
    restart_plc();
    int both = 0, setups = 0;
    // Sampled far more often than a trickled confirm lasts; bounded to 30 s.
    bool reconnected = false;
    for (int i = 0; i < 150000 && !reconnected; ++i) {
        const int w = shm_load(e.write_conn_state), f = shm_load(e.fetch_conn_state);
        if (in_setup(w) && in_setup(f)) ++both;
        if (in_setup(w) || in_setup(f)) ++setups;
        if (i % 500 == 0) reconnected = traced("CC ") >= confirms + 2;
        usleep(200);
    }
    EXPECT_TRUE(reconnected) << trace();
    EXPECT_GT(setups, 0);
    EXPECT_EQ(both, 0);
}

}  // namespace
