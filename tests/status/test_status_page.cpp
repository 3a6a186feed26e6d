// The status page in a real headless chromium: two servers, one PLC up and
// one down; the page shows the states in colour and words, and a PLC that
// stops is seen going down live. Screenshots land in the test's output folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "server_process.h"
#include "status_fixture.h"
#include "tcp_fixture.h"

TEST(StatusPage, StatesLiveInARealBrowser)
{
    temp_dir dir;
    const std::string sim_rc = dir.write("sim.rc", "SHMNAME RC\n");
    server_process sim(std::string(QX_BIN_DIR) + "/qxx_sim", {sim_rc}, sim_rc, dir.file("sim.out"));
    ASSERT_TRUE(sim.start()) << sim.output();
    plc_emulator up(dir, "plc0", "127.0.0.2");
    plc_emulator gone(dir, "plc1", "127.0.0.3");
    ASSERT_TRUE(up.start());
    ASSERT_TRUE(gone.start());
    gone.stop();  // its port stays free: nothing answers there
    tcp_server tcp(dir, plc_block(0, up, false) + plc_block(1, gone, false));
    ASSERT_TRUE(tcp.start()) << tcp.process().output();
    ASSERT_TRUE(tcp.wait_connected(0));
    status_process status(dir, "SERVER sim.rc sim\nSERVER " + tcp.rc_file() + " tcp\n");
    ASSERT_TRUE(status.start()) << status.output();

    const std::string out = std::string(QX_TEST_OUTPUT_DIR) + "/status_page";
    const std::string log = dir.file("page.out");
    const pid_t py = start_program("/usr/bin/python3",
                                   {std::string(QX_SOURCE_DIR) + "/tests/status/page_check.py",
                                    "http://127.0.0.1:" + std::to_string(status.port()) + "/", out},
                                   log);
    ASSERT_GT(py, 0);
    int st = -1;
    auto ended = [&] { return waitpid(py, &st, WNOHANG) == py; };
    const bool asked = wait_until([&] { return read_file(log).find("STOP THE PLC") != std::string::npos || ended(); },
                                  240000);
    if (asked && read_file(log).find("STOP THE PLC") != std::string::npos) up.stop();
    if (st == -1 && !wait_until(ended, 180000)) {
        kill(py, SIGKILL);
        waitpid(py, &st, 0);
    }
    const std::string text = read_file(log);
    if (WIFEXITED(st) && WEXITSTATUS(st) == 77) GTEST_SKIP() << text;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << text;
    EXPECT_NE(text.find("page good"), std::string::npos) << text;
    std::printf("screenshots in %s\n", out.c_str());
    EXPECT_TRUE(status.alive());
    tcp.stop();
    sim.stop();
}
