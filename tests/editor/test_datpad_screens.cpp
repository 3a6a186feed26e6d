// DATPAD driven like an operator would: in a tmux pane, against a real
// qxx_sim, with the client library checking what reached the block.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <vector>

#include "qx512_client.h"
#include "server_process.h"
#include "temp_dir.h"
#include "tmux_pane.h"

namespace {

// The two literals are joined at compile time, so QX_BIN_DIR has to be a string literal. The same
// path is expected in the program's banner by RefusedStarts.
const std::string datpad = QX_BIN_DIR "/DATPAD";
constexpr int db = 20;  // the editor's start block: DB 20, word 0, 33 words

// Gives each test its own directory, simulator and client handle. A block can be reached in two
// ways: through DATPAD's screen in the pane, and directly through write_words and read_word. That
// lets a test plant words before the editor reads them and check what was really sent, apart from
// what the screen claims.
class DatpadScreen : public ::testing::Test {
protected:
    // Each step needs the one before: the rc file names the key file, the simulator and the client
    // both read the rc file, and the handle needs the attached slot. A failed assertion or the
    // skip ends SetUp and the test body is not run, but TearDown still is, so it must cope with a
    // half-built fixture.
    void SetUp() override
    {
        if (tmux_pane::tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
        key_file_ = dir_.write("segment.key", "");
        rc_file_ = dir_.write("datpad.rc", "SHMNAME " + key_file_ + "\nDEBUG 0\n");
        sim_ = std::make_unique<server_process>(QX_BIN_DIR "/qxx_sim", std::vector<std::string>{rc_file_},
                                                key_file_, dir_.file("sim.out"));
        ASSERT_TRUE(sim_->start()) << sim_->output();
        ASSERT_EQ(qx512m_open_shm(0, rc_file_.c_str(), -1), 0);
        // Set after the attach has succeeded, so TearDown does not close a slot that was not
        // opened.
        attached_ = true;
        // Kept as int until it is checked, since a negative error code turned into unsigned char
        // would look like a handle: -1 would become 255.
        int h = qx512m_open_auftr(0, 65536, 10);
        ASSERT_GE(h, 0);
        handle_ = static_cast<unsigned char>(h);
    }

    // Drops the pane first, then detaches the client, and lets go of the simulator last, so that
    // its users are gone before it. Resetting an empty pointer is harmless, which covers a SetUp
    // that stopped early.
    void TearDown() override
    {
        pane_.reset();
        if (attached_) qx512m_close_shm(0, 4);
        sim_.reset();
    }

    // Stores words in block db from word index start, high byte first: 0x1234 goes out as 0x12,
    // 0x34. An assertion that fails here leaves this helper, not the calling test.
    void write_words(int start, const std::vector<uint16_t>& words)
    {
        std::vector<unsigned char> bytes;
        for (uint16_t w : words) {
            bytes.push_back(static_cast<unsigned char>(w >> 8));
            bytes.push_back(static_cast<unsigned char>(w));
        }
        // The count is in words, not bytes: four words are 8 bytes in the buffer but 4 in the
        // call. Success is 2 for a write, whereas read_word expects 0 from a fetch.
        ASSERT_EQ(qxm_write(0, handle_, bytes.data(), 'D', db, start, static_cast<int>(words.size()), 255, 15, 0,
                            10, nullptr, nullptr),
                  2);
    }

    // Reads one word past the editor, straight from the server. It uses EXPECT because a function
    // that returns a value cannot use ASSERT, and the zeroed bytes keep the result defined should
    // the fetch fail.
    uint16_t read_word(int index)
    {
        unsigned char bytes[2] = {0, 0};
        EXPECT_EQ(qxm_fetch(0, handle_, bytes, 'D', db, index, 1, 255, 15, 0, 10, nullptr, nullptr), 0);
        return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }

    // DATPAD in a pane of the given size, up to its first screen.
    void start_datpad(int cols = 80, int rows = 24)
    {
        // The new pane is built before the old one is released by the assignment, so a test that
        // starts DATPAD again has two panes for a moment.
        pane_ = std::make_unique<tmux_pane>(cols, rows, datpad + " " + rc_file_, dir_.path());
        ASSERT_TRUE(pane_->started());
    }

    // From the dialog the program opens with, into the editor.
    void open_editor()
    {
        // Keys are sent once the awaited screen is up. Sent too early they could reach another
        // screen or be merged with others, as BurstOfKeysActsAsItsLast shows.
        ASSERT_TRUE(pane_->wait_for("Block-Parameter")) << pane_->screen();
        pane_->keys({"Enter"});
        ASSERT_TRUE(pane_->wait_for("Edit-mode")) << pane_->screen();
    }

    // F8 out of the editor; with no unsent change nothing is asked.
    void leave_editor_unasked()
    {
        pane_->keys({"F8"});
        // Waiting for the editor to go has to come first. The absence of the question proves
        // something only on a screen drawn after F8 was handled.
        EXPECT_TRUE(pane_->wait_gone("Edit-mode")) << pane_->screen();
        EXPECT_EQ(pane_->screen().find("New data send to plc ?"), std::string::npos);
    }

    // Enter on the main screen when the read must fail: the box, then the
    // editor with the reason on the status line, then back out.
    void editor_after_failed_read(const std::string& reason)
    {
        pane_->keys({"Enter"});
        ASSERT_TRUE(pane_->wait_for("Error on data block access")) << pane_->screen();
        pane_->keys({"Enter"});
        // The same wait covers the editor and the reason, so the reason may be drawn a little
        // later than the rest.
        expect_on_screen({"Edit-mode", reason});
        leave_editor_unasked();
    }

    // Polls for the texts one after the other, each with its own time limit, so they need not all
    // be visible at the same instant. A missing text is reported and the rest are still looked
    // for.
    void expect_on_screen(const std::vector<std::string>& texts)
    {
        for (const auto& t : texts) EXPECT_TRUE(pane_->wait_for(t, 5000)) << t << "\n" << pane_->screen();
    }

    // Leaves the main screen with F8 and yes; the program must end with 0.
    void quit()
    {
        pane_->keys({"F8"});
        ASSERT_TRUE(pane_->wait_for("DATPAD_EN Version 5.15 Finish ?")) << pane_->screen();
        pane_->type("y");
        // The exit status is taken before the closing line is looked up, so the pane has to stay
        // readable after its program has ended.
        EXPECT_EQ(pane_->wait_exit(15000), 0);
        EXPECT_TRUE(pane_->wait_for("DATPAD_EN Version 5.15 normally ended.")) << pane_->screen();
    }

    // Declared first and so destroyed last, after the simulator and the pane that use files in it.
    temp_dir dir_;
    std::string key_file_, rc_file_;
    std::unique_ptr<server_process> sim_;
    bool attached_ = false;
    unsigned char handle_ = 0;
    std::unique_ptr<tmux_pane> pane_;
};

TEST_F(DatpadScreen, ShowsTheBlockInEveryView)
{
    // Written before DATPAD starts, as the editor reads the block when it opens. The words are
    // chosen to differ in each view: 0x1234 is 4660, 0xFFFF is -1 as a signed word, 0x4142 is
    // 'AB', and 0x0041 has a byte that is shown as a dot.
    write_words(0, {0x1234, 0xFFFF, 0x4142, 0x0041});
    start_datpad();
    open_editor();
    // 24 lines leave 17 data rows: words 0..16 of the 33.
    expect_on_screen({"     0:  KH =>1234", "     1:  KH = FFFF", "     2:  KH = 4142", "    16:  KH = 0000",
                      "--> KM", "FETCH DB", "SEND DB", "STATE"});
    // Checked after the last visible row, word 16, has appeared; on a screen not yet drawn the
    // search would prove nothing.
    EXPECT_EQ(pane_->screen().find("    17:  KH"), std::string::npos);

    // One row for each press of F2, so the order matters. The "-->" label names the view that the
    // next press brings: while KM is shown it reads KF, and the fourth press is back at KH. "=>"
    // marks the word under the cursor, " = " the others.
    struct view_case {
        std::vector<std::string> texts;
    } after_f2[] = {
        {{"0:  KM =>00010010 00110100", "1:  KM = 11111111 11111111", "--> KF"}},
        {{"0:  KF =>+04660", "1:  KF = -00001", "2:  KF = +16706", "--> KC"}},
        {{"2:  KC = 'AB'", "3:  KC = '.A'", "--> KH"}},
        {{"0:  KH =>1234", "--> KM"}},
    };
    for (const auto& c : after_f2) {
        pane_->keys({"F2"});
        expect_on_screen(c.texts);
    }

    pane_->keys({"F1"});
    expect_on_screen({" Hilfe ", " We are in the Editor."});
    pane_->keys({"Down"});
    expect_on_screen({" F8: Return to the main program"});
    pane_->keys({"Enter"});
    EXPECT_TRUE(pane_->wait_gone(" Hilfe ")) << pane_->screen();

    leave_editor_unasked();
    quit();
}

TEST_F(DatpadScreen, HexEditSentWithF6ReachesTheBlock)
{
    start_datpad();
    open_editor();
    // Typed in small letters and shown as ABCD. Enter takes the word over in the editor and moves
    // the cursor to word 1, which the "=>" there shows; the block itself still holds 0.
    pane_->type("abcd");
    pane_->keys({"Enter"});
    expect_on_screen({"     0:  KH = ABCD", "     1:  KH =>0000"});
    EXPECT_EQ(read_word(0), 0);  // not sent yet

    pane_->keys({"F6"});
    ASSERT_TRUE(pane_->wait_for("Send data to plc ?")) << pane_->screen();
    pane_->type("y");
    // The block is read after this message, since a read right after "y" could overtake the write.
    ASSERT_TRUE(pane_->wait_for("Data sent")) << pane_->screen();
    EXPECT_EQ(read_word(0), 0xABCD);
    EXPECT_EQ(read_word(1), 0);

    // Sent, so leaving asks nothing.
    leave_editor_unasked();
    quit();
}

// A refused input must neither alter the word nor count as a change, which is why the editor is
// left without the question about sending.
TEST_F(DatpadScreen, RefusedInputsLeaveTheWord)
{
    // Two words are set because the second case moves the cursor: the third input is made on word
    // 1.
    write_words(0, {0x1234, 0x1234});
    start_datpad();
    open_editor();
    // The cases build on each other in one editor session. View keys add up, so the first F2 leads
    // from KH to KM and the second from KM to KF. GGGG has no hex digit, 2 is not a bit, and 40000
    // is above 32767, the largest signed word.
    struct refused_case {
        std::vector<std::string> select;  // keys that pick the view
        std::string typed;
        std::string shown_after;
    } cases[] = {
        {{}, "GGGG", "0:  KH =>1234"},
        {{"F2"}, "2", "0:  KM = 00010010 00110100"},  // the bit field moves on
        {{"F2"}, "40000", "1:  KF =>+04660"},
    };
    for (const auto& c : cases) {
        pane_->keys(c.select);
        pane_->type(c.typed);
        pane_->keys({"Enter"});
        ASSERT_TRUE(pane_->wait_for("Wrong Input")) << c.typed << "\n" << pane_->screen();
        EXPECT_TRUE(pane_->wait_for("please confirm")) << pane_->screen();
        pane_->keys({"Enter"});
        EXPECT_TRUE(pane_->wait_gone("Wrong Input")) << pane_->screen();
        expect_on_screen({c.shown_after});
    }
    leave_editor_unasked();
    EXPECT_EQ(read_word(0), 0x1234);
    EXPECT_EQ(read_word(1), 0x1234);
    quit();
}

TEST_F(DatpadScreen, LeavingAfterAChangeAsksToSend)
{
    // Out with F8, or through the dialog with a word count of 0; either
    // way the unsent word is offered for sending.
    struct leave_case {
        // Chooses the way out: true goes through the dialog with a word count of 0, false uses F8.
        bool zero_count;
        const char* answer;
        uint16_t word_after;
    } cases[] = {{false, "n", 0x0000}, {false, "y", 0xBEEF}, {true, "n", 0x0000}, {true, "y", 0xBEEF}};
    for (const auto& c : cases) {
        write_words(0, {0x0000});  // a "y" before has sent the word
        start_datpad();
        open_editor();
        pane_->type("beef");
        pane_->keys({"Enter"});
        if (c.zero_count) {
            // The dialog starts on the type field, so three times Down passes number and start
            // word and stops on the word count.
            pane_->keys({"F3", "Down", "Down", "Down"});
            pane_->type("0");
            pane_->keys({"Enter"});
            ASSERT_TRUE(pane_->wait_for("Please set the block length to avalue greater than 0 !")) << pane_->screen();
            pane_->keys({"Enter"});
        } else {
            pane_->keys({"F8"});
        }
        ASSERT_TRUE(pane_->wait_for("New data send to plc ?")) << pane_->screen();
        pane_->type(c.answer);
        // The block is compared once the editor is gone, so the answer to the question has been
        // acted on by then.
        EXPECT_TRUE(pane_->wait_gone("Edit-mode")) << pane_->screen();
        EXPECT_EQ(read_word(0), c.word_after) << c.zero_count << c.answer;
        // Each case ends its DATPAD and the next starts a new one, while the simulator and its
        // block stay the same. That is why the word is set back at the top of the loop.
        quit();
    }
}

TEST_F(DatpadScreen, StateModeShowsResponseTimeAndSurvivesShutdown)
{
    start_datpad();
    open_editor();
    pane_->keys({"F4"});
    ASSERT_TRUE(pane_->wait_for("STATE Responsetime")) << pane_->screen();
    expect_on_screen({"END Stat"});
    std::smatch m;
    // A copy of the screen is needed because the match results point into the string that was
    // searched, and m is still read further down.
    std::string s = pane_->screen();
    const std::regex line("STATE Responsetime (\\d+) ms, Rate ([0-9.]+|inf) Words/s");
    ASSERT_TRUE(std::regex_search(s, m, line)) << s;
    long ms = std::stol(m[1]);
    // With 0 ms there is no quotient to compare, so the rate is checked for longer times alone.
    // The block has 33 words: 40 ms would have to show 33 * 1000.0 / 40 = 825.0.
    if (ms > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", 33 * 1000.0 / ms);
        EXPECT_EQ(m[2].str(), rate);
    }

    pane_->keys({"F8"});
    ASSERT_TRUE(pane_->wait_for("Edit-mode")) << pane_->screen();
    // STATE is entered a second time so that the server stops while the mode is running, not while
    // the editor waits for a key.
    pane_->keys({"F4"});
    ASSERT_TRUE(pane_->wait_for("END Stat")) << pane_->screen();

    sim_->stop();
    ASSERT_TRUE(pane_->wait_for("Server has shut down")) << pane_->screen();
    pane_->keys({"Enter"});
    EXPECT_TRUE(pane_->wait_gone("Edit-mode")) << pane_->screen();
    expect_on_screen({"Editor", "Refresh"});
    EXPECT_EQ(pane_->screen().find("New data send to plc ?"), std::string::npos);

    // With the server gone the editor still opens and says why it read nothing.
    editor_after_failed_read("server shutdown");
    quit();
}

TEST_F(DatpadScreen, DialogRefusesOutOfRangeAndReadFailureIsReported)
{
    start_datpad();
    ASSERT_TRUE(pane_->wait_for("Block-Parameter")) << pane_->screen();
    expect_on_screen({"Typ  DB/DX:   DB", "Number    :   20", "Cnt words :   33", "KM-Byte   :  255"});
    pane_->type("x");
    pane_->keys({"Down"});
    // One above the highest block number, 60999, so leaving the field drops the input and 20
    // stays. The x in the type field is accepted, which makes the block DX 20.
    pane_->type("61000");
    pane_->keys({"Down"});
    expect_on_screen({"Typ  DB/DX:   DX", "Number    :   20"});
    // DX 20 is not simulated: the editor still opens.
    editor_after_failed_read("Datenbaustein existiert nicht oder nicht zugreifbar");
    quit();
}

// Each text at the row and column an operator expects it, on a 24 x 80
// terminal: main screen with the dialog, key tester, editor, help, boxes.
TEST_F(DatpadScreen, TextsStandAtTheirPlaces)
{
    // Rows and columns count from 0: on 24 lines the key bar stands in row 23.
    struct placed {
        int row, col;
        const char* text;
    };
    // Waits for each text at its exact place and reports each one that is missing, with step
    // naming the screen, since one test walks through many of them.
    auto expect_placed = [&](const char* step, std::initializer_list<placed> texts) {
        for (const auto& t : texts)
            EXPECT_TRUE(pane_->wait_at(t.row, t.col, t.text)) << step << ": " << t.text << " at " << t.row << ","
                                                               << t.col << "\n" << pane_->screen();
    };
    start_datpad();
    expect_placed("main", {
        {1, 12, " DATPAD_EN Version 5.15 (16.01.2023) UTF-8 "},
        {7, 2, "Block-Parameter"}, {8, 2, "------------------"},
        {9, 2, "Typ  DB/DX:   DB"}, {10, 2, "Number    :   20"}, {11, 2, "Startword :    0"},
        {12, 2, "Cnt words :   33"}, {13, 2, "CPU-Number:    0"}, {14, 2, "KM-Byte   :  255"},
        {15, 2, "KM-Bit-Nr.:   15"},
        {8, 24, "D"}, {12, 24, "D"},
        {14, 36, "Editor for Data blocks"}, {15, 36, "DATPAD_EN Version 5.15"},
        {23, 0, "1Help     2         3Select   4Editor   5         6         7Refresh  8END"},
    });
    // F5 closes the dialog and is taken as the next key: the key tester.
    pane_->keys({"F5"});
    expect_placed("tester", {{22, 10, "Tastentester"}});
    // The tester prints the curses code of the key in octal and in hex: F1 is 265, which is 411
    // and 109.
    pane_->keys({"F1"});
    expect_placed("tester box", {{10, 32, "key code 411 109"}, {12, 33, "please confirm"}});
    pane_->keys({"Enter"});
    EXPECT_TRUE(pane_->wait_gone("please confirm")) << pane_->screen();

    // On the main screen F4 opens the editor directly, without the dialog. Inside the editor the
    // same key starts STATE, as the two key bars show.
    pane_->keys({"F4"});
    expect_placed("editor", {
        {3, 22, "     0:  KH =>0000"}, {19, 22, "    16:  KH = 0000"}, {20, 22, "Edit-mode"},
        {22, 10, "Data read"},
        {23, 0, "1Help     2--> KM   3Select   4STATE    5FETCH DB 6SEND DB  7Refresh  8Back"},
    });
    pane_->keys({"F1"});
    expect_placed("help", {{3, 15, " Hilfe "}, {4, 15, " We are in the Editor."}});
    pane_->keys({"Enter"});
    EXPECT_TRUE(pane_->wait_gone(" Hilfe ")) << pane_->screen();
    // F6 asks even though nothing was changed. After the "n" there is still no unsent change, so
    // the later F8 leaves without a question.
    pane_->keys({"F6"});
    expect_placed("send box", {{10, 31, "Send data to plc ?"}, {12, 34, "(Y)es   (N)o"}});
    pane_->type("n");
    pane_->keys({"F4"});
    expect_placed("state", {
        {20, 22, "STATE Responsetime "},
        {23, 0, "1         2         3         4         5         6         7         8END Stat"},
    });
    pane_->keys({"F8"});
    expect_placed("back to editing", {{20, 22, "Edit-mode"}});
    leave_editor_unasked();
    pane_->keys({"F8"});
    expect_placed("finish box", {{10, 24, "DATPAD_EN Version 5.15 Finish ?"}, {12, 33, "(Y)es   (N)o"}});
    pane_->type("y");
    EXPECT_EQ(pane_->wait_exit(15000), 0);
}

TEST_F(DatpadScreen, BurstOfKeysActsAsItsLast)
{
    start_datpad();
    open_editor();
    // Counted one by one, three presses would lead from KH to KC. Taken as a single F2 they stop
    // at KM, whose label offers KF next.
    pane_->burst({"F2", "F2", "F2"});
    expect_on_screen({"--> KF", "0:  KM =>"});
    leave_editor_unasked();
    quit();
}

TEST_F(DatpadScreen, SmallTerminalGetsItsMessage)
{
    // 19 lines are one short of the 20 the program demands. It says so and ends by itself with
    // status 0, so no key is sent.
    start_datpad(80, 19);
    EXPECT_TRUE(pane_->wait_for("Display needs at least 20 lines and 80 columns")) << pane_->screen();
    EXPECT_EQ(pane_->wait_exit(20000), 0);
}

// Uses no fixture, because both starts end before a server or a terminal screen is needed; the
// directory just supplies a path where no rc file exists.
TEST(DatpadCommandLine, RefusedStarts)
{
    temp_dir dir;
    struct start_case {
        std::vector<std::string> args;
        // Exit status as the caller sees it: 255 when there are too many arguments, 1 when the
        // attach fails because the rc file is missing.
        int status;
        std::vector<std::string> texts;
    } cases[] = {
        {{"a.rc", "b.rc"}, 255,
         {"++++++ qx512_init:[1] too many commandline parameters", "QX512-communication aborted"}},
        {{dir.file("missing.rc")}, 1,
         {"opening link to shared memory  ...", " +++ qx512_clinit:rc-File nicht gefunden"}},
    };
    for (const auto& c : cases) {
        run_result r = run_program(datpad, c.args, 10000);
        EXPECT_EQ(r.exit_status, c.status) << r.output;
        for (const auto& t : c.texts) EXPECT_NE(r.output.find(t), std::string::npos) << t << "\n" << r.output;
        // Both refusals come after the banner, which repeats the path the program was started
        // with, so this is checked for each case.
        EXPECT_NE(r.output.find("QX*-Client 'DATPAD_EN Version 5.15' called as  " + datpad), std::string::npos)
            << r.output;
    }
}

}  // namespace
