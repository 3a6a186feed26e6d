// S7-COM links against an S7 stack nobody here wrote: node-snap7's S7
// server as the PLC on port 102 of the namespace's loopback, our client
// library and qxtcp_server on the other side.
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "iso_fixture.h"
#include "result_codes.h"

namespace {

// Runs fetch, write and clock jobs through the client library and a TCP server to a separate S7
// server process, then checks the results against that process's own dump of its data blocks. The
// fixture starts the peer first, then the server, then attaches the client and opens the one
// handle that the jobs use. Test data comes from a byte ramp whose i >> 8 term shifts each
// 256-byte stretch: with seed 1, index 0 gives 1 and index 256 gives 2, so misplaced blocks show
// up.
std::vector<unsigned char> ramp(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed + i * 7 + (i >> 8));
    return v;
}

class TcpSnap7 : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NETNS();
        const std::string modules = std::string(QX_SNAP7_DIR) + "/node_modules";
        struct stat st{};
        // Looks for the built addon itself, so a package directory without its binary also skips
        // the tests.
        if (stat((modules + "/node-snap7/build/Release/node_snap7.node").c_str(), &st) != 0)
            GTEST_SKIP() << "node-snap7 is not installed in " << QX_SNAP7_DIR
                         << " (scripts/install_snap7.sh could not install it; npm unreachable?)";
        setenv("QX_SNAP7_DIR", modules.c_str(), 1);
        // The tests rely on these sizes: DB 10 holds 65534 bytes and DB 5 holds 100.
        peer = std::make_unique<peer_process>(std::vector<std::string>{
            "node", std::string(QX_SOURCE_DIR) + "/tests/plc/snap7/snap7_server.js", "--address", "127.0.0.1",
            "--port", "102", "--db", "10:65534", "--db", "5:100"});
        ASSERT_TRUE(peer->start("ready")) << peer->ready_line();
        server = std::make_unique<tcp_server>(dir, "IPBLOCK 0 BEGIN\nPLC_NAME 127.0.0.1\nSIMATIC_TYPE S7\n"
                                                   "MODE FETCH_WRITE\nLINK_TYPE S7-COM\n"
                                                   "LOCAL_S7_TSAP 01 00\nREMOTE_S7_TSAP 01 02\nEND\n");
        ASSERT_TRUE(server->start()) << server->process().output();
        ASSERT_EQ(qx512m_open_shm(0, server->rc_file().c_str(), -1), 0);
        // Set only once the attach has succeeded, so TearDown never closes a segment that was not
        // opened.
        attached = true;
        ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
        int h = qx512m_open_auftr(0, 65536, 5);
        ASSERT_GE(h, 0);
        handle = static_cast<unsigned char>(h);
    }
    void TearDown() override
    {
        // Also runs after a skip or a failed assertion in SetUp, hence the guards; the client
        // detaches before the server and the peer go.
        if (attached) qx512m_close_shm(0, 2);
        if (server) server->stop();
        peer.reset();
    }

    temp_dir dir;
    std::unique_ptr<peer_process> peer;
    std::unique_ptr<tcp_server> server;
    bool attached = false;
    unsigned char handle = 0;
};

TEST_F(TcpSnap7, FetchAndWriteCarryEveryByte)
{
    const int sizes[] = {1, 222, 480, 4096, 65534};
    for (int n : sizes) {
        SCOPED_TRACE(n);
        // The largest job fills DB 10 and must start at 0; the others start at 3 to leave a
        // neighbour below, so 4096 bytes cover 3 to 4098.
        const int start = n == 65534 ? 0 : 3;
        // Taken afresh for each size, because earlier rounds have already changed the block.
        const auto held_before = peer->dump(10);
        ASSERT_EQ(held_before.size(), 65534u);
        // One spare byte holds 0xEE to reveal a fetch that writes past its length.
        std::vector<unsigned char> back(static_cast<size_t>(n) + 1, 0xEE);
        ASSERT_EQ(qx7m_fetch(0, handle, back.data(), 'D', 10, start, n, 0, 30), RET_FETCH_DONE);
        EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.end() - 1),
                  std::vector<unsigned char>(held_before.begin() + start, held_before.begin() + start + n));
        EXPECT_EQ(back.back(), 0xEE);
        const auto data = ramp(static_cast<size_t>(n), static_cast<unsigned>(n));
        ASSERT_EQ(qx7m_write(0, handle, data.data(), 'D', 10, start, n, 0, 30), RET_WRITE_DONE);
        const auto held = peer->dump(10);
        ASSERT_EQ(held.size(), 65534u);
        EXPECT_EQ(std::vector<unsigned char>(held.begin() + start, held.begin() + start + n), data);
        // Not a byte around it touched.
        if (start > 0) {
            EXPECT_EQ(held[start - 1], held_before[start - 1]);
        }
        if (start + n < 65534) {
            EXPECT_EQ(held[start + n], held_before[start + n]);
        }
    }
}

TEST_F(TcpSnap7, RefusalsOfTheServerReachTheJob)
{
    std::vector<unsigned char> buf(64, 0);
    EXPECT_EQ(qx7m_fetch(0, handle, buf.data(), 'D', 77, 0, 10, 0, 10), RET_NO_SUCH_DB);
    // Bytes 90 to 109 run past the 100 that DB 5 holds.
    EXPECT_EQ(qx7m_write(0, handle, buf.data(), 'D', 5, 90, 20, 0, 10), RET_BEYOND_DB);
    // The connection stays: the next job goes through.
    EXPECT_EQ(qx7m_fetch(0, handle, buf.data(), 'D', 5, 0, 10, 0, 10), RET_FETCH_DONE);
}

TEST_F(TcpSnap7, ClockSettingIsAccepted)
{
    ASSERT_EQ(qx7m_set_time_strt(0, handle, 'D', 5, 20, 0, 0, 10), 0);
    unsigned char kind = 0;
    int rc = 0;
    // The start call returns 0 at once, so the job is polled until a nonzero result lands in rc.
    EXPECT_TRUE(wait_until([&] { return (rc = qx7m_control(0, handle, &kind)) != 0; }, 10000));
    EXPECT_EQ(rc, RET_WRITE_DONE);
    const auto held = peer->dump(5);
    ASSERT_EQ(held.size(), 100u);
    EXPECT_EQ(held[28], 0x00);
    EXPECT_EQ(held[29], 0x01);
}

}  // namespace
