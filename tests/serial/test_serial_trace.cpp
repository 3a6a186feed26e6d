// The line trace display of qx512_server in a terminal of 80 columns:
// the dashes row, the " IN: "/"OUT: " labels, bytes from column 5, and
// sent and received bytes on one diagonal time line.
#include <signal.h>
#include <sys/shm.h>

#include "serial_fixture.h"
#include "tmux_pane.h"

namespace {

TEST(serial_trace, rows_labels_and_diagonal_at_80_columns)
{
    if (tmux_pane::tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
    temp_dir dir;
    plc_emulator plc(dir, {});
    ASSERT_TRUE(plc.start());
    const std::string rc = dir.write("trace.rc", "SHMNAME RC\nPORT " + plc.port() + "\nBAUD 115200\nIODEBUG ON\n");
    tmux_pane pane(80, 24, std::string(QX_BIN_DIR) + "/qx512_server " + rc, dir.path());
    ASSERT_TRUE(pane.started());
    ASSERT_EQ(qx512m_open_shm(0, rc.c_str(), -1), 0);
    const int h = qx512m_open_auftr(0, 4096, 5);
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

}  // namespace
