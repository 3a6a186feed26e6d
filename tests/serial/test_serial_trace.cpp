// The line trace display of qx512_server in a terminal of 80 columns:
// the dashes row, the " IN: "/"OUT: " labels, bytes from column 5, and
// sent and received bytes on one diagonal time line. Without a terminal
// the server goes on without its trace.
#include <signal.h>
#include <stdlib.h>
#include <sys/shm.h>
#include <unistd.h>

#include "serial_fixture.h"
#include "tmux_pane.h"

namespace {

TEST(SerialTrace, RowsLabelsAndDiagonalAt80Columns)
{
    if (tmux_pane::tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
    temp_dir dir;
    plc_emulator plc(dir, {});
    ASSERT_TRUE(plc.start());
    const std::string rc = dir.write("trace.rc", "SHMNAME RC\nPORT " + plc.port() + "\nBAUD 115200\nIODEBUG ON\n");
    tmux_pane pane(80, 24, std::string(QX_BIN_DIR) + "/qx512_server " + rc, dir.path());
    ASSERT_TRUE(pane.started());
    ASSERT_EQ(qx512m_open_shm(0, rc.c_str(), -1), 0);
    const int h = qx512m_open_auftr(0, 4096, 20);
    ASSERT_GE(h, 0);
    uint8_t data[2];
    ASSERT_EQ(qxm_fetch(0, static_cast<unsigned char>(h), data, 'D', 10, 0, 1, 255, 15, 0, 10, nullptr, nullptr), 0);

    // The exchange, 28 bytes: STX out, DLE in, the block and its BCC out,
    // DLE in, the reaction's STX in, DLE out, the reaction in, DLE out. A
    // pair of rows holds 24 bytes (columns 5 to 74 of 76), so the first pair
    // has scrolled up by three rows when the last four bytes start the next.
    ASSERT_TRUE(pane.wait_at(23, 14, "10")) << pane.screen();
    for (int top : {18, 21}) {
        EXPECT_EQ(pane.text_at(top, 0, 80), std::string(76, '-')) << pane.screen();
        EXPECT_EQ(pane.text_at(top + 1, 0, 5), " IN: ");
        EXPECT_EQ(pane.text_at(top + 2, 0, 5), "OUT: ");
    }
    EXPECT_EQ(pane.text_at(20, 5, 3), "02 ");
    EXPECT_EQ(pane.text_at(19, 5, 3), "   ");
    EXPECT_EQ(pane.text_at(19, 8, 3), "10 ");
    EXPECT_EQ(pane.text_at(20, 8, 3), "   ");
    EXPECT_EQ(pane.text_at(20, 11, 36), "00 00 45 44 0A 00 00 01 FF 0F 10 03 ");
    EXPECT_EQ(pane.text_at(19, 11, 36), std::string(36, ' '));
    EXPECT_EQ(pane.text_at(19, 50, 6), "10 02 ");
    EXPECT_EQ(pane.text_at(20, 56, 2), "10");
    EXPECT_EQ(pane.text_at(19, 59, 17), "00 00 00 00 0A 11");
    EXPECT_EQ(pane.text_at(22, 5, 8), "10 03 08");  // DLE ETX and the reaction's BCC
    EXPECT_EQ(pane.text_at(23, 5, 11), "         10");

    qx512m_close_shm(0, 2);
    shm_segment* seg = attach_segment(rc);
    ASSERT_NE(seg, nullptr);
    const int pid = shm_load(seg->hdr.server_pid);
    shmdt(seg);
    ASSERT_GT(pid, 0);
    kill(pid, SIGINT);
    EXPECT_TRUE(wait_until([&] { return !segment_exists(rc); }, 15000));
}

const std::string no_trace = "IODEBUG ON: no terminal for the line trace, going on without it";

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos && n < 100; p = text.find(what, p + 1)) ++n;
    return n;
}

// As under a service manager: no TERM, standard output a file.
TEST(SerialTrace, WithoutATerminalTheServerServesUntraced)
{
    unsetenv("TERM");
    temp_dir dir;
    plc_emulator plc(dir, {});
    ASSERT_TRUE(plc.start());
    const std::string rc = dir.write("trace.rc", "SHMNAME RC\nPORT " + plc.port() + "\nBAUD 115200\nIODEBUG ON\n");
    server_process server(std::string(QX_BIN_DIR) + "/qx512_server", {rc}, rc, dir.file("server.out"));
    ASSERT_TRUE(server.start()) << server.output();
    ASSERT_EQ(qx512m_open_shm(0, rc.c_str(), -1), 0);
    const int h = qx512m_open_auftr(0, 4096, 20);
    ASSERT_GE(h, 0);
    uint8_t data[2];
    EXPECT_EQ(qxm_fetch(0, static_cast<unsigned char>(h), data, 'D', 10, 0, 1, 255, 15, 0, 10, nullptr, nullptr), 0);
    qx512m_close_shm(0, 2);
    EXPECT_EQ(server.stop(), 1);
    const std::string out = server.output();
    EXPECT_EQ(count_of(out, no_trace), 1) << out;
    EXPECT_NE(out.find(" [14] is up and ok"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << "curses wrote into the file";
    EXPECT_FALSE(segment_exists(rc));
    EXPECT_NE(access(server.lock_file().c_str(), F_OK), 0);
}

// A terminal, but TERM unset: curses cannot drive it.
TEST(SerialTrace, OnATerminalWithoutTermTheServerServesUntraced)
{
    if (tmux_pane::tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
    temp_dir dir;
    plc_emulator plc(dir, {});
    ASSERT_TRUE(plc.start());
    const std::string rc = dir.write("trace.rc", "SHMNAME RC\nPORT " + plc.port() + "\nBAUD 115200\nIODEBUG ON\n");
    tmux_pane pane(120, 24, "env -u TERM " + std::string(QX_BIN_DIR) + "/qx512_server " + rc, dir.path());
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for("[14] is up and ok", 20000)) << pane.screen();
    EXPECT_EQ(count_of(pane.screen(), no_trace), 1) << pane.screen();
    ASSERT_TRUE(wait_until([&] { return segment_exists(rc); }, 5000));
    shm_segment* seg = attach_segment(rc);
    ASSERT_NE(seg, nullptr);
    const int pid = shm_load(seg->hdr.server_pid);
    shmdt(seg);
    ASSERT_GT(pid, 0);
    kill(pid, SIGINT);
    EXPECT_TRUE(wait_until([&] { return !segment_exists(rc); }, 15000));
}

}  // namespace
