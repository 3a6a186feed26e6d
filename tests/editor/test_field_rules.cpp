// Field editing rules, block-parameter ranges, cursor movement and the
// STATE message.
#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

#include "block_params.h"
#include "text_edit.h"
#include "word_cursor.h"

namespace {

// Feeds keys until one ends the edit; returns that key (or 0).
int feed(text_edit& e, const std::vector<int>& keys, bool& insert)
{
    // Stops at the first key the edit does not take, and the keys behind it are not fed. A result
    // of 0 therefore means that all keys were consumed.
    for (int k : keys)
        if (text_edit_key(e, k, insert)) return k;
    return 0;
}

TEST(DatpadTextEdit, OverwriteInsertAndDelete)
{
    struct edit_case {
        const char* start;
        // Marks a number field: a character typed first into a value with leading blanks clears
        // it, so "   20" and 5 give "5    ". Without the flag the same key overwrites one place.
        bool numbers;
        std::vector<int> keys;
        const char* text;
        bool changed;
    } cases[] = {
        {"1234", false, {'a', 'b'}, "ab34", true},
        {"1234", false, {'a', 'b', 'c', 'd', 'e'}, "abce", true},   // stays on the last place
        {"1234", false, {KEY_IC, 'x'}, "x123", true},               // insert drops the last
        {"1234", false, {KEY_RIGHT, KEY_DC}, "134 ", true},
        {"1234", false, {KEY_RIGHT, KEY_RIGHT, KEY_BACKSPACE}, "134 ", true},
        {"1234", false, {KEY_BACKSPACE}, "1234", false},           // nothing before position 0
        {"1234", false, {KEY_LEFT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, '9'}, "1239", true},
        {"   20", true, {'5'}, "5    ", true},                     // right-aligned number cleared
        {"   20", false, {'5'}, "5  20", true},
        {"+00001", true, {'-'}, "-00001", true},                   // no leading blank: kept
    };
    for (const auto& c : cases) {
        // Reset for each case, so KEY_IC in one row does not carry over into the next. The texts
        // keep their length throughout: deleting brings in a blank at the end, and inserting
        // pushes out the last character.
        bool insert = false;
        text_edit e = text_edit_begin(c.start, c.numbers);
        EXPECT_EQ(feed(e, c.keys, insert), 0) << c.start;
        EXPECT_EQ(e.text, c.text) << c.start;
        EXPECT_EQ(e.changed, c.changed) << c.start;
    }
}

// A key that returns true is left for the caller to act on, and the text must be untouched by it.
// Besides Enter, Escape and function keys this holds for codes that are not printable ASCII, such
// as 3 and 200.
TEST(DatpadTextEdit, OtherKeysEndTheEditUnapplied)
{
    for (int key : {10, 13, 27, KEY_DOWN, KEY_UP, KEY_F(1), KEY_F(8), KEY_NPAGE, 3, 200}) {
        bool insert = false;
        text_edit e = text_edit_begin("AB", false);
        EXPECT_TRUE(text_edit_key(e, key, insert)) << key;
        EXPECT_EQ(e.text, "AB");
        EXPECT_FALSE(e.changed);
    }
}

// The mode lives in the caller's variable, not in text_edit. b is a fresh edit, yet x goes in
// before the 3 and the 4 drops out, because a switched insert on.
TEST(DatpadTextEdit, InsertModeIsShared)
{
    bool insert = false;
    text_edit a = text_edit_begin("12", false);
    text_edit_key(a, KEY_IC, insert);
    EXPECT_TRUE(insert);
    text_edit b = text_edit_begin("34", false);
    text_edit_key(b, 'x', insert);
    EXPECT_EQ(b.text, "x3");
}

TEST(DatpadBlockParams, StartValuesAndTexts)
{
    block_params p = block_params_start();
    // Each text is padded to the width of its field: five places for number, start word and count,
    // two for the CPU number. The type shows as a single letter, B for DB.
    const char* texts[param_field_count] = {"B", "   20", "    0", "   33", " 0", "255", "15"};
    for (int i = 0; i < param_field_count; ++i) EXPECT_EQ(param_text(p, i), texts[i]) << i;
    EXPECT_STREQ(param_field_at(0).label, "Typ  DB/DX: ");
    EXPECT_STREQ(param_field_at(6).label, "KM-Bit-Nr.: ");
}

// Tries each field at its limits: number up to 60999, start word up to 32767, count up to 32768,
// CPU number and bit up to 15, byte up to 255. A count of 0 is accepted here, and blanks or
// letters in place of a number are refused.
TEST(DatpadBlockParams, RangesRefuseAndKeepOldValue)
{
    struct accept_case {
        int field;
        const char* text;
        bool ok;
    } cases[] = {
        {0, "x", true},      {0, "B", true},      {0, "b", true},      {0, "Q", false},
        {1, "61000", false}, {1, "60999", true},  {1, "    0", true},   {1, "   -1", false},
        {2, "32767", true},  {2, "32768", false}, {3, "32768", true},  {3, "32769", false},
        {3, "    0", true},  {4, "15", true},     {4, "16", false},    {5, "255", true},
        {5, "256", false},   {6, "15", true},     {6, "16", false},    {1, "     ", false},
        {1, "abc  ", false},
    };
    for (const auto& c : cases) {
        // Fresh start values for each row, so an accepted input cannot influence the next. The
        // copy in before shows that a refusal leaves the shown value alone.
        block_params p = block_params_start();
        block_params before = p;
        EXPECT_EQ(param_accept(p, c.field, c.text), c.ok) << c.field << " " << c.text;
        if (!c.ok) {
            EXPECT_EQ(param_text(p, c.field), param_text(before, c.field)) << c.text;
        }
    }
    // Small letters are accepted and stored as capitals, and B for DB is stored as 'D', so the
    // stored type differs from the letter shown.
    block_params p = block_params_start();
    ASSERT_TRUE(param_accept(p, 0, "x"));
    EXPECT_EQ(p.type, 'X');
    ASSERT_TRUE(param_accept(p, 0, "b"));
    EXPECT_EQ(p.type, 'D');
    ASSERT_TRUE(param_accept(p, 1, "  300"));
    EXPECT_EQ(p.number, 300);
}

TEST(DatpadWordCursor, MovesInsideBlockAndWindow)
{
    const int rows = 17, count = 40;
    word_cursor c;
    cursor_up(c);
    EXPECT_EQ(c.cursor, 0);
    for (int i = 0; i < 20; ++i) cursor_down(c, count, rows);
    // With 17 rows the window has to show words 4 to 20 for the cursor to be on its last line,
    // hence top 4. A page moves both by 17, to 37 and 21; the next would reach 54 and is held at
    // 39.
    EXPECT_EQ(c.cursor, 20);
    EXPECT_EQ(c.top, 4);  // scrolled one row at a time
    cursor_page_down(c, count, rows);
    EXPECT_EQ(c.cursor, 37);
    EXPECT_EQ(c.top, 21);
    cursor_page_down(c, count, rows);
    EXPECT_EQ(c.cursor, 39);  // stops at the last word
    EXPECT_LE(c.top, c.cursor);
    for (int i = 0; i < 5; ++i) cursor_down(c, count, rows);
    EXPECT_EQ(c.cursor, 39);
    // Three pages up from 39 pass 22 and 5 and stop at 0, since 5 - 17 would be negative.
    cursor_page_up(c, rows);
    cursor_page_up(c, rows);
    cursor_page_up(c, rows);
    EXPECT_EQ(c.cursor, 0);
    EXPECT_EQ(c.top, 0);
    c = {30, 20};
    // A position beyond a block shortened to 10 words goes back to the start, not to the last
    // word, 9.
    cursor_clamp(c, 10);
    EXPECT_EQ(c.cursor, 0);
    EXPECT_EQ(c.top, 0);
}

// The rate is words * 1000 / ms: 100 words in 50 ms give 2000.0. For a time of 0 the third
// argument takes its place in the division, 33 * 1000 / 10 = 3300.0, while the message still says
// 0 ms.
TEST(DatpadStateMessage, ResponseTimeAndRate)
{
    EXPECT_EQ(state_message(50, 100, 10), "STATE Responsetime 50 ms, Rate 2000.0 Words/s");
    EXPECT_EQ(state_message(0, 33, 10), "STATE Responsetime 0 ms, Rate 3300.0 Words/s");
    EXPECT_EQ(state_message(30, 1, 10), "STATE Responsetime 30 ms, Rate 33.3 Words/s");
}

}  // namespace
