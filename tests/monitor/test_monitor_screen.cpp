// The monitor screen in a real terminal over a segment made by the test.
#include <gtest/gtest.h>

#include <vector>

#include "monitor_fixture.h"

namespace {

// Captures the screen anew on each call, so two calls may see different passes of the monitor. Use
// one result of lines() where values must belong together.
std::string row_at(const tmux_screen& s, int row, int col, size_t len)
{
    return s.lines()[row].substr(col, len);
}

struct text_at {
    int row, col;
    const char* text;
};

// Checks texts against one capture, so they are compared as they stood at the same moment.
void expect_texts(const std::vector<std::string>& rows, std::initializer_list<text_at> cases)
{
    for (auto& c : cases)
        EXPECT_EQ(rows[c.row].substr(c.col, strlen(c.text)), c.text) << "row " << c.row;
}

TEST_F(MonitorScreen, FixedTextsAndEmptyRows)
{
    start_monitor();
    auto rows = screen->lines();
    // Rows 12 to 19 hold one page of eight blocks. Block n of the first page is therefore on row
    // 12 + n.
    expect_texts(rows, {
        {0, 1, "QX512-Monitor V 5.1.5  (16.01.2023)"},
        {0, 50, "Device  : /dev/ttyS7"},
        {1, 50, "Speed   : 19200"},
        {3, 5, "laufende Auftragsnummer      0"},
        {11, 1, "ANr Cmd Ret sa/ca/a CPU Data        cnt    KM    rCPU PTR   laeng Stat PID"},
        {12, 0, "  0 -1     0 0  0  0  0      0:    0     0 255.255  0 ffffff    0   00      0"},
        {19, 0, "  7 -1     0 0  0  0  0      0:    0     0 255.255  0 ffffff    0   00      0"},
        {21, 1, "KOMMANDOS: Ende Server (S), Ende Monitor (e), Ende beide (Q) "},
        {22, 1, "         : Seite vorblaettern (+), Seite zurueck (-) "},
        {23, 1, "Kommando: "},
    });
    // Row 10 has one character per block, 64 in all, with block n at column 1 + n. Free blocks
    // show as '_'.
    EXPECT_EQ(rows[10].substr(0, 66), " " + std::string(64, '_') + " ");
    // The spinner characters stand at columns 42 and 45 and change while the monitor runs, so only
    // the brackets around them are compared.
    EXPECT_EQ(rows[3][41], '(');
    EXPECT_EQ(rows[3].substr(43, 2), ")(");
    EXPECT_EQ(rows[3][46], ')');
    // Nothing asked yet: the snapshot rows stay blank.
    EXPECT_EQ(rows[4], std::string(80, ' '));
}

// Both strings list the characters in the order of the passes, so equal indexes in left and right
// mean that the two spinners are in the same step.
TEST_F(MonitorScreen, SpinnersTurnInOppositeDirections)
{
    start_monitor();
    // Pairs (left, right) of one pass, in order.
    const std::string left = "\\|/-", right = "/|\\-";
    // A sample that comes a pass late sees the spinner two steps on, which
    // tells no direction: such a step is left out. One step back would
    // show as three on, and needs three passes missed in one gap.
    std::string seen;
    std::vector<size_t> steps;
    size_t last = std::string::npos;
    // Ends after three usable steps, or after 200 samples, which is about ten seconds of sleeping
    // plus the time for the captures.
    for (int i = 0; i < 200 && steps.size() < 3; ++i) {
        auto rows = screen->lines();
        size_t l = left.find(rows[3][42]), r = right.find(rows[3][45]);
        ASSERT_NE(l, std::string::npos) << rows[3];
        ASSERT_EQ(l, r) << rows[3];
        if (last != std::string::npos && l != last) {
            seen += left[l];
            // Adding 4 first keeps the unsigned difference from wrapping. From index 3 to 0 this
            // gives (0 + 4 - 3) % 4 = 1, a step forward; from 0 to 3 it gives 3, a step back.
            size_t step = (l + 4 - last) % 4;
            if (step != 2) steps.push_back(step);
        }
        // Puts the very first character into seen, which serves only as the trace shown on
        // failure.
        if (seen.empty()) seen += left[l];
        last = l;
        usleep(50000);
    }
    ASSERT_GE(steps.size(), 3u) << seen;
    for (size_t step : steps) EXPECT_EQ(step, 1u) << seen;
}

TEST_F(MonitorScreen, JobInTheSegmentShowsInRows)
{
    // Plain assignments are enough here, because the monitor is not running yet. Changes after
    // start_monitor go through shm_store.
    auftr_block& b = seg()->blocks[2];
    b.command = CMD_FETCH;
    b.aktiv = 1;
    b.block_typ = 'D';
    b.db_nr = 10;
    b.start = 20;
    b.count = 300;
    b.km_bit = 15;
    b.ptr = 0x20000;
    b.laenge = 65536;
    b.pid = 4242;
    seg()->blocks[5].command = CMD_POLL;
    seg()->blocks[6].command = CMD_PRIO_WRITE;
    seg()->blocks[40].command = CMD_IDLE;
    seg()->hdr.current_job = 2;
    start_monitor();
    // km_byte was not set and still reads 255, so the KM column shows "255. 15". The length 65536
    // appears as 64k and ptr 0x20000 as hex 20000.
    EXPECT_TRUE(screen->wait_at(14, 0,
        "  2  1     0 0  0  1  0 D   10:   20   300 255. 15  0  20000  64k   00   4242"));
    EXPECT_EQ(row_at(*screen, 3, 5, 30), "laufende Auftragsnummer      2");
    std::string status = row_at(*screen, 10, 1, 64);
    // The positions are the block numbers: F for block 2, P for block 5 and W for block 6. The
    // priority write shares its letter with the normal one.
    EXPECT_EQ(status.substr(0, 8), "__F__PW_");
    EXPECT_EQ(status[40], '-');
    // The active block is drawn white on blue, its neighbours are not.
    std::string styled = screen->styled_row(10);
    // The characters before block 2 are '_', so the first F in the row is the one of this block.
    size_t f = styled.find('F');
    ASSERT_NE(f, std::string::npos);
    // The last escape sequence before the F sets the attributes it is drawn with. Code 44 in it
    // selects a blue background.
    size_t esc = styled.rfind('\x1b', f);
    ASSERT_NE(esc, std::string::npos);
    EXPECT_NE(styled.substr(esc, f - esc).find("44"), std::string::npos) << styled;

    // A job that ends changes the row at the next pass.
    shm_store(b.command, 0);
    shm_store(b.aktiv, 0);
    shm_store(b.retval, 1);
    EXPECT_TRUE(screen->wait_at(14, 0, "  2  0     1 0  0  0"));
    EXPECT_TRUE(screen->wait_at(10, 3, "-"));
}

// The test plays the server's part. The monitor asks for a snapshot by setting snap_nr to -1, the
// server answers by filling snap_block and storing a job number, and the monitor then asks again.
TEST_F(MonitorScreen, SnapshotIsShownAndAskedForAgain)
{
    start_monitor();
    shm_snapshot& snap = seg()->snap;
    // Waits for the request first; an answer written earlier could be overwritten by it.
    ASSERT_TRUE(wait_until([&] { return shm_load(snap.snap_nr) == -1; }, 5000));
    auftr_block& b = snap.snap_block;
    // The status values are shown in hex: 0x0C must appear as "c" and 0x32 as "32".
    b.status = 0x0C;
    b.kstatus = 0x32;
    b.retval = -5;
    b.n_send_err = 3;
    b.n_recv_err = 4;
    b.count_base = 1000;
    b.tot_send = 11;
    b.tot_send_err = 12;
    b.tot_recv = 13;
    b.tot_recv_err = 14;
    b.old_send = 21;
    b.old_send_err = 22;
    b.old_recv = 23;
    b.old_recv_err = 24;
    b.db_nr = 10;
    b.start = 20;
    b.count = 300;
    // Stored last because the number marks the answer as complete. Set any earlier, it could let
    // the monitor show a half-filled block.
    shm_store(snap.snap_nr, 9);
    ASSERT_TRUE(screen->wait_at(4, 5, "Auftragsnummer      9")) << screen->text();
    ASSERT_TRUE(wait_until([&] { return shm_load(snap.snap_nr) == -1; }, 5000));
    // The rows keep the last answer while no new one comes.
    usleep(500000);
    auto rows = screen->lines();
    expect_texts(rows, {
        {4, 5, "Auftragsnummer      9"},
        {4, 40, "    1000"},
        {5, 5, "Leitungs-Status     c"},
        {5, 38, "Kopplungs-Status   32"},
        {6, 5, "Returnwert         -5"},
        {6, 38, "Versuche Senden     3  Empfangen    4"},
        {7, 1, "Total Senden        11 Fehler       12 Empfangen       13 Fehler       14"},
        {8, 1, "Alt:  Senden        21 Fehler       22 Empfangen       23 Fehler       24"},
        {9, 5, "DB       10"},
        {9, 20, "DBB      20"},
        {9, 35, "Laenge      300"},
    });
}

TEST_F(MonitorScreen, PagingStopsAtBothEnds)
{
    start_monitor();
    // 64 blocks at eight per page put the last page at 56, which seven presses reach. The eighth
    // must have no effect.
    for (int i = 0; i < 8; ++i) screen->send({"+"});
    ASSERT_TRUE(screen->wait_at(12, 0, " 56")) << screen->text();
    EXPECT_TRUE(screen->wait_at(19, 0, " 63"));
    // One more page forward stays on 56; the next step back shows 48.
    screen->send({"+"});
    screen->send({"-"});
    EXPECT_TRUE(screen->wait_at(12, 0, " 48")) << screen->text();
    // Six steps lead from 48 to 0, and the seventh runs against the lower end.
    for (int i = 0; i < 7; ++i) screen->send({"-"});
    ASSERT_TRUE(screen->wait_at(12, 0, "  0"));
    // If the presses at the end were counted instead of dropped, this pair would lead back to 0
    // and not to 8.
    screen->send({"-"});
    screen->send({"+"});
    EXPECT_TRUE(screen->wait_at(12, 0, "  8")) << screen->text();
    EXPECT_TRUE(screen->wait_at(19, 0, " 15"));
}

TEST_F(MonitorScreen, SRequestsShutdownAndStaysELeaves)
{
    start_monitor();
    screen->send({"S"});
    ASSERT_TRUE(wait_until([&] { return shm_load(seg()->snap.shutdown_req) == 1; }, 5000));
    // A server that has shut down leaves every block at 156.
    for (auto& b : seg()->blocks) shm_store(b.command, CMD_SHUTDOWN);
    // Command 156 is above 127, so its character is '_'. The command column shows the byte as a
    // signed number: 156 - 256 = -100.
    EXPECT_TRUE(screen->wait_at(10, 0, " " + std::string(64, '_')));
    EXPECT_TRUE(screen->wait_at(12, 4, "-100"));
    EXPECT_EQ(screen->text().find("EXIT="), std::string::npos);

    // Takes the request back, so the last check can tell that leaving with e does not set it
    // again.
    shm_store(seg()->snap.shutdown_req, 0);
    screen->send({"e"});
    EXPECT_TRUE(screen->wait_at(23, 70, "ENDE"));
    EXPECT_TRUE(screen->wait_for("EXIT=0"));
    EXPECT_EQ(shm_load(seg()->snap.shutdown_req), 0);
}

TEST_F(MonitorScreen, QRequestsShutdownAndLeaves)
{
    start_monitor();
    screen->send({"Q"});
    EXPECT_TRUE(screen->wait_for("EXIT=0"));
    EXPECT_EQ(shm_load(seg()->snap.shutdown_req), 1);
}

TEST_F(MonitorScreen, OtherKeysChangeNothing)
{
    start_monitor();
    // With -l tmux passes the text on literally, key by key. The + comes last as a marker: once
    // the page starts at 8, the x and the E before it have been read.
    screen->send({"-l", "xE+"});  // E is not e
    EXPECT_TRUE(screen->wait_at(12, 0, "  8"));
    EXPECT_EQ(screen->text().find("EXIT="), std::string::npos);
    EXPECT_EQ(shm_load(seg()->snap.shutdown_req), 0);
}

TEST_F(MonitorScreen, ServerThatDisappearsLeavesTheLastContents)
{
    // Gives the screen something to lose: a monitor that no longer saw the block's contents could
    // not keep showing the W.
    seg()->blocks[1].command = CMD_WRITE;
    start_monitor();
    ASSERT_TRUE(screen->wait_at(10, 1, "_W"));
    segment->remove();
    usleep(600000);  // a few passes over the removed segment
    EXPECT_EQ(row_at(*screen, 10, 1, 2), "_W");
    EXPECT_EQ(screen->text().find("EXIT="), std::string::npos);
    // Leaving must also work with the segment removed, with status 0.
    screen->send({"e"});
    EXPECT_TRUE(screen->wait_for("EXIT=0"));
}

}  // namespace
