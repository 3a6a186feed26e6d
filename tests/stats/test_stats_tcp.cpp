// qxtcp_server's figures against PLC emulators on loopback: a table of
// jobs (good, PLC error, silent PLC, undefined CPU, lost connection) gives
// exactly the counts expected, and a PLC that goes away is one disconnect.
#include <algorithm>
#include <chrono>
#include <vector>

#include "result_codes.h"
#include "stats_reading.h"
#include "tcp_fixture.h"

namespace {

constexpr uint64_t one_second_ns = 1000000000ull;

struct tcp_case {
    const char* what;
    bool fetch;
    unsigned char cpu;
    int8_t code;
};

class TcpStats : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (attached) qx512m_close_shm(0, 2);
        if (server) server->stop();
        for (auto& p : plcs) p->stop();
    }
    int run(const tcp_case& c, unsigned char h)
    {
        std::vector<uint8_t> data(8, 0x11);
        return c.fetch ? qx7m_fetch(0, h, data.data(), 'D', 5, 0, 8, c.cpu, 30)
                       : qx7m_write(0, h, data.data(), 'D', 5, 0, 8, c.cpu, 30);
    }

    temp_dir dir;
    std::vector<std::unique_ptr<plc_emulator>> plcs;
    std::unique_ptr<tcp_server> server;
    bool attached = false;
};

}  // namespace

TEST_F(TcpStats, TableOfJobsAndALostPlcGiveExactCounts)
{
    plcs.push_back(std::make_unique<plc_emulator>(dir, "plc0", "127.0.0.2"));
    plcs.push_back(std::make_unique<plc_emulator>(dir, "plc1", "127.0.0.3", std::vector<std::string>{"--fault", "error", "--fault-value", "10"}));
    plcs.push_back(std::make_unique<plc_emulator>(dir, "plc2", "127.0.0.4", std::vector<std::string>{"--fault", "silent"}));
    std::string rc;
    for (size_t k = 0; k < plcs.size(); ++k) {
        ASSERT_TRUE(plcs[k]->start());
        rc += plc_block(static_cast<int>(k), *plcs[k], false);
    }
    server = std::make_unique<tcp_server>(dir, rc);
    ASSERT_TRUE(server->start()) << server->process().output();
    for (int cpu = 0; cpu < 3; ++cpu) ASSERT_TRUE(server->wait_connected(cpu)) << server->process().output();
    ASSERT_EQ(qx512m_open_shm(0, server->rc_file().c_str(), -1), 0);
    attached = true;
    const unsigned char h = static_cast<unsigned char>(qx512m_open_auftr(0, 65536, 5));

    const tcp_case cases[] = {
        {"good fetch", true, 0, RET_FETCH_DONE},
        {"good write", false, 0, RET_WRITE_DONE},
        {"good fetch again", true, 0, RET_FETCH_DONE},
        {"error from the PLC", true, 1, RET_PLC_ERROR},
        {"error from the PLC on a write", false, 1, RET_WRITE_FAILED},
        {"PLC that never answers (timed out)", true, 2, RET_FETCH_FAILED},
        {"CPU without a PLC", true, 5, RET_PLC_NOT_DEFINED},
    };
    // Client-side time of each fetch: the server records a job within it.
    const tcp_case* silent = &cases[5];
    uint64_t longest_fetch_ns = 0;
    uint64_t ordinary_over_a_second = 0;
    for (const tcp_case& c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(run(c, h), c.code) << c.what;
        const uint64_t took = ns_since(t0);
        if (!c.fetch) continue;
        longest_fetch_ns = std::max(longest_fetch_ns, took);
        if (&c != silent && took > one_second_ns) ++ordinary_over_a_second;
    }

    qx_stats_area a = read_stats(server->rc_file());
    EXPECT_STREQ(a.server_name, "qxtcp_server");
    EXPECT_EQ(a.max_links, 16u);
    uint64_t fetches = 0, writes = 0;
    for (const tcp_case& c : cases) {
        (c.fetch ? fetches : writes) += 1;
        uint64_t want = 0;
        for (const tcp_case& o : cases) want += o.fetch == c.fetch && o.code == c.code;
        EXPECT_EQ(ended(a, c.fetch ? CMD_FETCH : CMD_WRITE, c.code), want) << c.what;
    }
    EXPECT_EQ(command_of(a, CMD_FETCH).started, fetches);
    EXPECT_EQ(ended_total(command_of(a, CMD_FETCH)), fetches);
    EXPECT_EQ(bucket_total(command_of(a, CMD_FETCH)), fetches);
    EXPECT_EQ(command_of(a, CMD_WRITE).started, writes);
    EXPECT_EQ(a.bytes_from_plc, 16u);
    EXPECT_EQ(a.bytes_to_plc, 8u);
    // The silent PLC's job waited out the response time-out of its attempts
    // (2 s each), so it lies above a second; an ordinary fetch lies far
    // below, but on a loaded machine its client call may itself take longer
    // than a second, and only such a fetch may be above it too. No fetch is
    // recorded as longer than the longest client call.
    const uint64_t slow = entries_above(command_of(a, CMD_FETCH), one_second_ns);
    EXPECT_GE(slow, 1u);
    EXPECT_LE(slow, 1u + ordinary_over_a_second) << "ordinary fetches over a second: " << ordinary_over_a_second;
    EXPECT_EQ(entries_above(command_of(a, CMD_FETCH), longest_fetch_ns), 0u) << longest_fetch_ns << " ns";
    // The silent PLC's connections are dropped after its attempts and made
    // again, at a time of their own: a read in the middle of a change may see
    // connects counted before up is set, so wait for a settled view.
    ASSERT_TRUE(wait_until(
        [&] {
            const qx_stats_area v = read_stats(server->rc_file());
            return v.links[2].connects - v.links[2].disconnects == v.links[2].up;
        },
        30000));
    const qx_stats_area settled = read_stats(server->rc_file());
    EXPECT_GE(settled.links[2].connects, 1u);
    EXPECT_EQ(settled.links[2].connects - settled.links[2].disconnects, settled.links[2].up);
    for (int cpu = 0; cpu < 2; ++cpu) {
        EXPECT_EQ(a.links[cpu].defined, 1u);
        EXPECT_EQ(a.links[cpu].up, 1u);
        EXPECT_EQ(a.links[cpu].connects, 1u);
        EXPECT_GT(a.links[cpu].last_change_ns, 0);
    }
    EXPECT_STREQ(a.links[0].plc, "127.0.0.2");
    EXPECT_EQ(a.links[5].defined, 0u);

    plcs[0]->stop();
    ASSERT_TRUE(wait_until([&] { return read_stats(server->rc_file()).links[0].up == 0; }, 30000));
    EXPECT_EQ(run({"lost connection", true, 0, RET_NO_CONNECTION}, h), RET_NO_CONNECTION);
    a = read_stats(server->rc_file());
    EXPECT_EQ(a.links[0].disconnects, 1u);
    EXPECT_EQ(a.links[0].connects, 1u);
    EXPECT_EQ(a.links[1].disconnects, 0u);
    EXPECT_EQ(ended(a, CMD_FETCH, RET_NO_CONNECTION), 1u);
}
