// The window toolkit in a real terminal (tmux, 80 x 24), driven by a probe
// program that reports what the toolkit returned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>

#include "server_process.h"
#include "temp_dir.h"
#include "tmux_screen.h"

namespace {

// Runs the probe in tmux and watches it two ways: the screen shows what was drawn, the results
// file what the toolkit returned. The step numbers on the screen keep test and probe in time with
// each other.
class Toolkit : public ::testing::Test {
protected:
    void start(const std::string& mode)
    {
        if (tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
        results = dir.file("results.txt");
        // The UTF-8 locale lets frames arrive as Unicode line characters, which the tests search
        // for.
        screen = std::make_unique<tmux_screen>(
            "LC_ALL=C.UTF-8 " + std::string(QX_BIN_DIR) + "/curses_probe " + mode + " " + results,
            dir.path());
        ASSERT_TRUE(screen->started());
    }
    // The blank after the number keeps step 2 from matching "STEP 21".
    bool step_reached(int n)
    {
        return screen->wait_at(0, 0, "STEP " + std::to_string(n) + " ");
    }
    // Keys one by one, slower than the key reader's 40 ms, so none collapse.
    void type(const std::vector<std::string>& keys)
    {
        for (auto& k : keys) {
            screen->send({k});
            usleep(200000);
        }
    }
    // Reads the whole file afresh at each call. The probe may still be writing, so a line without
    // '=' is skipped.
    std::map<std::string, std::string> read_results()
    {
        std::map<std::string, std::string> r;
        std::istringstream in(read_file(results));
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return r;
    }
    std::map<std::string, std::string> wait_done()
    {
        std::map<std::string, std::string> r;
        // After 10 seconds the results so far are returned anyway. A missing name then reads as an
        // empty string in the tests and fails its comparison.
        wait_until([&] { return (r = read_results()).count("done") > 0; }, 10000);
        return r;
    }
    // substr throws if col lies past the end of the row, and returns less than len near the end.
    std::string at(int row, int col, size_t len) { return screen->lines()[row].substr(col, len); }

    // Members are destroyed in reverse order, so the screen goes before the directory it runs in.
    temp_dir dir;
    std::string results;
    std::unique_ptr<tmux_screen> screen;
};

TEST_F(Toolkit, WindowStackOfTwentyAndSavedAreas)
{
    start("stack");
    auto r = wait_done();
    EXPECT_EQ(r["pushed"], "19");  // the full-screen window is the first
    EXPECT_EQ(r["depth"], "20");
    EXPECT_EQ(r["extra_push_null"], "1");
    EXPECT_EQ(r["depth_after"], "20");
    EXPECT_EQ(r["current_kept"], "1");
    EXPECT_EQ(r["back_to_base"], "1");
    EXPECT_EQ(r["pop_restore_returns_base"], "1");
    ASSERT_TRUE(step_reached(1)) << screen->text();
    EXPECT_EQ(at(2, 0, 12), "  BASE-ONE  ");  // restored
    EXPECT_EQ(at(6, 0, 12), "  KEEP-TWO  ");  // left as the window showed it
    // The tab comes out as a single blank, and the line break continues in column 0 of the next
    // row.
    EXPECT_EQ(at(9, 0, 4), "a b ");
    EXPECT_EQ(at(10, 0, 2), "c ");
    // win_putline moves on to the start of the next row. The null text in between leaves no trace.
    EXPECT_EQ(at(12, 5, 5), "line ");
    EXPECT_EQ(at(13, 0, 5), "next ");
    EXPECT_EQ(at(14, 0, 11), "pad       |");
    // Frames are line-drawing characters, not the letters that stand for them.
    auto rows = screen->lines();
    // Searched for instead of compared by column, because each line character takes three bytes in
    // UTF-8. The window of 3 rows by 6 columns gives two corners with four strokes between them.
    EXPECT_NE(rows[16].find("\u250c\u2500\u2500\u2500\u2500\u2510"), std::string::npos) << rows[16];
    EXPECT_NE(rows[17].find("\u2502    \u2502"), std::string::npos) << rows[17];
    EXPECT_NE(rows[18].find("\u2514\u2500\u2500\u2500\u2500\u2518"), std::string::npos) << rows[18];
}

TEST_F(Toolkit, ColoursAndAttributes)
{
    start("attrs");
    auto r = wait_done();
    // Pair numbers are foreground + 8 * background: yellow (3) on blue (4) is 35, yellow on red
    // (1) is 11, green (2) on red is 10.
    std::map<std::string, std::string> want = {
        {"bg_pair", "32"},       {"yellow_pair", "35"},  {"yellow_bold", "1"},
        {"bg_keeps_bold", "1"},  {"bg_pair2", "11"},     {"green_pair", "10"},
        {"green_bold", "0"},     {"green_reverse", "0"}, {"plain", "0"},
        {"paint_cursor_kept", "1"}, {"paint_attrs_kept", "1"}, {"paint_chars", "PAINTED"},
        {"paint_in", "1"},       {"paint_out", "0"},     {"paint_keeps_line", "1"},     {"eol_attr", "15"},
        {"eol_before", "0"},
    };
    for (auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
    for (auto& [k, v] : r)
        if (k.rfind("cancel_", 0) == 0 || k.rfind("fkey_", 0) == 0 || k.rfind("escape_", 0) == 0 ||
            k.rfind("enter_", 0) == 0 || k.rfind("ends_", 0) == 0) {
            EXPECT_EQ(v, "1") << k;
        }
}

TEST_F(Toolkit, TypedAheadKeysCollapseIntoTheLast)
{
    start("keys");
    ASSERT_TRUE(step_reached(1)) << screen->text();
    // With -l tmux sends the text literally and in one go, so the keys arrive close enough
    // together to count as one burst. Only the last, 'z', may be returned.
    screen->send({"-l", "xyz"});
    ASSERT_TRUE(step_reached(2)) << screen->text();
    screen->send({"q"});
    ASSERT_TRUE(step_reached(3)) << screen->text();
    auto r = wait_done();
    EXPECT_EQ(r["burst"], std::to_string('z'));
    EXPECT_EQ(r["single"], std::to_string('q'));
    EXPECT_EQ(r["idle_called"], "1");
    EXPECT_EQ(r["previous_idle"], "1");
}

TEST_F(Toolkit, ClockAtTheTopRight)
{
    start("clock");
    ASSERT_TRUE(step_reached(1)) << screen->text();
    std::regex stamp(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
    // The clock takes 19 columns, 59 to 77, which leaves the last two of the 80 blank.
    ASSERT_TRUE(wait_until([&] { return std::regex_match(at(0, 59, 19), stamp); }, 5000))
        << screen->text();
    EXPECT_EQ(at(0, 78, 2), "  ");
    std::string first = at(0, 59, 19);
    // A changed text proves that the idle function keeps running during the wait, not just once.
    EXPECT_TRUE(wait_until([&] { return at(0, 59, 19) != first; }, 3000));
    EXPECT_EQ(screen->cursor(), std::make_pair(5, 7));
    // Any key ends the probe's wait; only then does it report the cursor.
    screen->send({"a"});
    auto r = wait_done();
    EXPECT_EQ(r["cursor_back"], "1");
    EXPECT_EQ(r["cursor_visible"], "1");
}

TEST_F(Toolkit, FieldEditors)
{
    start("fields");
    ASSERT_TRUE(step_reached(1)) << screen->text();
    // No Enter follows: the fifth letter fills the field and ends it.
    type({"a", "b", "c", "d", "e"});
    ASSERT_TRUE(step_reached(2)) << screen->text();
    type({"Left"});
    ASSERT_TRUE(step_reached(21)) << screen->text();
    type({"Right", "IC", "X", "DC", "Enter"});  // insert: "aXbcd", then b is deleted
    ASSERT_TRUE(step_reached(3)) << screen->text();

    type({"1", "6", "Enter"});
    // 16 is above the limit of 15. This message goes away by itself, and the test waits for the
    // blank row before it types again.
    ASSERT_TRUE(screen->wait_at(23, 0, "MASK-ERROR : VALUE TOO BIG")) << screen->text();
    ASSERT_TRUE(screen->wait_at(23, 0, std::string(79, ' '), 5000));
    // Two deletes remove the rejected "16", since the field keeps its text after an error. -3 is
    // then below the lower limit of 0.
    type({"DC", "DC", "-", "3", "Enter"});
    ASSERT_TRUE(screen->wait_at(23, 0, "MASK-ERROR : VALUE TOO SMALL")) << screen->text();
    ASSERT_TRUE(screen->wait_at(23, 0, std::string(79, ' '), 5000));
    type({"DC", "DC", "x", "Enter"});
    ASSERT_TRUE(screen->wait_at(23, 0, "MASK-ERROR : NOT AN INTEGER NUMBER")) << screen->text();
    ASSERT_TRUE(screen->wait_at(23, 0, std::string(79, ' '), 5000));
    // One delete removes the 'x'. The accepted 7 is shown right-aligned in the four columns.
    type({"DC", "7", "Enter"});
    ASSERT_TRUE(step_reached(4)) << screen->text();
    EXPECT_EQ(at(4, 10, 4), "   7");

    EXPECT_EQ(at(6, 10, 2), "ab");
    type({"Enter"});
    ASSERT_TRUE(step_reached(5)) << screen->text();
    // Two characters fill the field, so the check runs without Enter.
    type({"z", "z"});
    ASSERT_TRUE(screen->wait_at(23, 0, "MASK-ERROR : NOT A HEX NUMBER")) << screen->text();
    usleep(300000);  // the message waits for a key
    EXPECT_EQ(at(23, 0, 29), "MASK-ERROR : NOT A HEX NUMBER");
    // This key only dismisses the message and does not end up in the field.
    type({"x"});
    ASSERT_TRUE(screen->wait_at(23, 0, std::string(79, ' '), 5000));
    // Hex 1F is the 31 expected in hex_new.
    type({"1", "F"});
    ASSERT_TRUE(step_reached(6)) << screen->text();
    EXPECT_EQ(at(6, 20, 2), " 5");
    type({"Enter"});
    // Step 7 passes without a key, because the fields drawn there are only shown.
    ASSERT_TRUE(step_reached(8)) << screen->text();
    // A number too long for its field is replaced by stars over the full width, 8 and 11 here, not
    // cut to a wrong value.
    EXPECT_EQ(at(8, 10, 9), "******** ");
    EXPECT_EQ(at(8, 30, 12), "*********** ");
    EXPECT_EQ(at(9, 10, 6), "   -42");
    type({"Z"});
    ASSERT_TRUE(step_reached(9)) << screen->text();
    // 'Z' replaced the 'a' at column 10; the star at column 12 is the control character.
    EXPECT_EQ(at(10, 10, 3), "Z *");
    EXPECT_EQ(at(11, 10, 3), "  3");
    type({"Enter"});
    ASSERT_TRUE(step_reached(10)) << screen->text();

    auto r = wait_done();
    // Values are in decimal: 171 is the untouched 0xAB, 90 is 'Z', and 13 is the Enter key. 343
    // marks a field that ended because it was full, 260 the Left key.
    std::map<std::string, std::string> want = {
        {"text_key", "343"}, {"text", "abcde"},       {"left_key", "260"},
        {"insert_key", "13"}, {"insert_text", "aXcd"},
        {"int_key", "13"},   {"int_text", "   7"},     {"hex_key", "13"},
        {"hex_unchanged", "171"}, {"hex_new", "31"}, {"hex_small_kept", "5"},
        {"value_show_only", "-42"}, {"char", "90"},   {"value", "3"},
    };
    for (auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
}

// The probe's main returns only 0 or 2, so 255 shows that the program was ended from within the
// window start-up.
TEST(ToolkitStart, UnknownTerminalEndsWithTheMessage)
{
    if (tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
    temp_dir dir;
    // The terminal library keeps a block of its failed start; not ours to free.
    tmux_screen screen("ASAN_OPTIONS=detect_leaks=0 TERM=no-such-terminal " + std::string(QX_BIN_DIR) + "/curses_probe stack " +
                           dir.file("r.txt"),
                       dir.path());
    ASSERT_TRUE(screen.started());
    EXPECT_TRUE(screen.wait_for(" Fehler bei der Curses-Initialisierung ")) << screen.text();
    EXPECT_TRUE(screen.wait_for("EXIT=255"));
}

}  // namespace
