// The monitor and qx512_kill against a running qxx_sim.
#include <gtest/gtest.h>

#include "monitor_fixture.h"
#include "qx512_client.h"

namespace {

// Runs a real server for each test. The same rc-file serves the simulator, the monitor, qx512_kill
// and the client calls, so all of them meet at the same segment.
class MonitorWithSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        rc = dir.write("sim.rc", "SHMNAME RC\nSIMBLOCK\nGENDB CPU 0 DB 10 SIZE 100\nEND\n");
        sim = std::make_unique<server_process>(std::string(QX_BIN_DIR) + "/qxx_sim",
                                               std::vector<std::string>{rc}, rc,
                                               dir.file("sim.out"));
        // A fatal failure in SetUp keeps gtest from running the test body, which relies on a
        // running server.
        ASSERT_TRUE(sim->start()) << sim->output();
    }
    void start_monitor()
    {
        if (tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
        screen = std::make_unique<tmux_screen>(sermon_bin() + " " + rc, dir.path());
        ASSERT_TRUE(screen->started());
        // The prompt is in the bottom row. Waiting for it gives the program time to draw before a
        // test reads rows or sends keys.
        ASSERT_TRUE(screen->wait_at(23, 1, "Kommando: ")) << screen->text();
    }
    // Asks for both the exit and the log line, so a server that ended for some other reason does
    // not pass as stopped by the monitor.
    bool sim_stopped_by_monitor()
    {
        return sim->wait_exit(10000) != -1 &&
               sim->output().find("got shutdown-command from sermon") != std::string::npos;
    }

    // Members are destroyed in reverse order: first the screen, then the server, and dir, whose
    // files both use, after them.
    temp_dir dir;
    std::string rc;
    std::unique_ptr<server_process> sim;
    std::unique_ptr<tmux_screen> screen;
};

TEST_F(MonitorWithSim, KillStopsTheServerWithoutAScreen)
{
    run_result r = run_program(kill_bin(), {rc}, 20000, dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("Sende dem Server den Shutdown-Befehl"), std::string::npos);
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    EXPECT_TRUE(sim_stopped_by_monitor()) << sim->output();
}

TEST_F(MonitorWithSim, PollOfAClientShowsInRowsAndSnapshot)
{
    // The test process itself is the client, so its own pid is what the row must show later.
    ASSERT_EQ(qx512m_open_shm(0, rc.c_str(), -1), 0);
    int handle = qx512m_open_auftr(0, 65536, 10);
    ASSERT_GE(handle, 0);
    unsigned char data[200];
    // The poll asks for start 5 and count 20 in DB 10. The rows show 10 and 40, twice these
    // values, and the snapshot repeats the 40 as Laenge.
    ASSERT_EQ(qxm_poll(0, static_cast<unsigned char>(handle), data, 'D', 10, 5, 20, 255, 15, 0, 0,
                       nullptr, nullptr, 200),
              0);
    start_monitor();
    const int row = 12 + handle;  // handles count from block 0 in a fresh server
    std::string pid = std::to_string(getpid());
    EXPECT_TRUE(screen->wait_at(row, 22, "0 D   10:   10    40 255. 15  0"))
        << screen->text();
    // The pid is right-aligned and ends at column 76. One of four digits starts at 77 - 4 = 73.
    EXPECT_EQ(screen->lines()[row].substr(77 - pid.size(), pid.size()), pid);
    EXPECT_EQ(screen->lines()[row].substr(61, 4), " 64k");
    EXPECT_TRUE(screen->wait_at(10, 1 + handle, "P"));
    // The snapshot needs an answer from the server, so it may come later than the block row and is
    // waited for separately.
    EXPECT_TRUE(screen->wait_at(9, 5, "DB       10")) << screen->text();
    EXPECT_EQ(screen->lines()[9].substr(35, 15), "Laenge       40");
    EXPECT_EQ(screen->lines()[4].substr(22, 4), "   " + std::to_string(handle));
    qx512m_close_shm(0, 4);
    // Closing the client's connection frees the block again, and its character returns to '_'.
    EXPECT_TRUE(screen->wait_at(10, 1 + handle, "_"));
    screen->send({"e"});
    EXPECT_TRUE(screen->wait_for("EXIT=0"));
}

TEST_F(MonitorWithSim, SStopsTheServerAndTheMonitorStays)
{
    start_monitor();
    EXPECT_EQ(screen->lines()[0].substr(60, 4), "/dev");
    screen->send({"S"});
    ASSERT_TRUE(sim_stopped_by_monitor()) << sim->output();
    // Here the server itself leaves its blocks at 156, shown as -100, where the screen tests write
    // that value by hand.
    EXPECT_TRUE(screen->wait_at(12, 4, "-100"));
    EXPECT_EQ(screen->lines()[10].substr(1, 64), std::string(64, '_'));
    EXPECT_EQ(screen->text().find("EXIT="), std::string::npos);
    screen->send({"e"});
    EXPECT_TRUE(screen->wait_for("EXIT=0"));
}

TEST_F(MonitorWithSim, QStopsTheServerAndTheMonitor)
{
    start_monitor();
    screen->send({"Q"});
    EXPECT_TRUE(sim_stopped_by_monitor()) << sim->output();
    EXPECT_TRUE(screen->wait_for("EXIT=0"));
}

}  // namespace
