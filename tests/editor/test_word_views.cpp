// Word formats: what each view shows for a word and what it takes back.
#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

#include "word_views.h"

namespace {

struct shown_case {
    uint16_t word;
    word_view view;
    const char* text;
};

// Each view has a fixed width: four hex digits, two groups of eight bits with a blank between, a
// sign with five digits, or two characters in quotes. Bytes that cannot be printed appear as a
// dot: in 0x7F20 the 0x7F does, while 0x20 is shown as the blank it is.
TEST(DatpadWordViews, ShowsEachFormat)
{
    const shown_case cases[] = {
        {0x1234, word_view::kh, "1234"},
        {0x1234, word_view::km, "00010010 00110100"},
        {0x1234, word_view::kf, "+04660"},
        {0x1234, word_view::kc, "'.4'"},
        {0xFFFF, word_view::kh, "FFFF"},
        {0xFFFF, word_view::km, "11111111 11111111"},
        {0xFFFF, word_view::kf, "-00001"},
        {0xFFFF, word_view::kc, "'..'"},
        {0x4142, word_view::kh, "4142"},
        {0x4142, word_view::km, "01000001 01000010"},
        {0x4142, word_view::kf, "+16706"},
        {0x4142, word_view::kc, "'AB'"},
        {0x0041, word_view::kc, "'.A'"},
        {0x8000, word_view::kf, "-32768"},
        {0x0000, word_view::kf, "+00000"},
        {0x7F20, word_view::kc, "'. '"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view_value_text(c.view, c.word), c.text) << std::hex << c.word << " view " << int(c.view);
}

// The prefix names the view being shown, the label the one that F2 would bring, so the two lists
// are shifted by one. Four steps must end at the first view again.
TEST(DatpadWordViews, CycleAndLabels)
{
    word_view v = first_view;
    const char* labels[] = {"--> KM", "--> KF", "--> KC", "--> KH"};
    const char* prefixes[] = {" KH = ", " KM = ", " KF = ", " KC = "};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(view_switch_label(v), labels[i]);
        EXPECT_STREQ(view_prefix(v), prefixes[i]);
        v = next_view(v);
    }
    EXPECT_EQ(v, word_view::kh);
    // The numeric values are fixed as well. They run 2, 1, 5, 4 along the cycle, so the next view
    // cannot be found by adding one.
    EXPECT_EQ(int(word_view::kh), 2);
    EXPECT_EQ(int(word_view::km), 1);
    EXPECT_EQ(int(word_view::kf), 5);
    EXPECT_EQ(int(word_view::kc), 4);
}

// The index counts words: index 1 is bytes 2 and 3, and the high byte goes to the lower address
// whatever the byte order of the machine.
TEST(DatpadWordViews, WordsAreHighByteFirst)
{
    unsigned char data[4] = {0x12, 0x34, 0, 0};
    EXPECT_EQ(word_at(data, 0), 0x1234);
    set_word_at(data, 1, 0xABCD);
    EXPECT_EQ(data[2], 0xAB);
    EXPECT_EQ(data[3], 0xCD);
}

struct parse_case {
    const char* text;
    bool ok;
    uint16_t word;  // expected when ok
};

// A refused text leaves the target word as it was.
template <size_t n>
void expect_parses(const parse_case (&cases)[n], bool (*parse)(const std::string&, uint16_t*))
{
    for (const auto& c : cases) {
        // No row expects 0x5555, so a parser that writes before it refuses, or accepts without
        // writing, is caught by the second check.
        uint16_t w = 0x5555;
        EXPECT_EQ(parse(c.text, &w), c.ok) << c.text;
        EXPECT_EQ(w, c.ok ? c.word : 0x5555) << c.text;
    }
}

// Leading blanks are skipped and reading stops at the first character that is not a hex digit, so
// "12G4" yields 0x0012. At least one digit is needed, and a sign is refused.
TEST(DatpadWordViews, HexInput)
{
    const parse_case cases[] = {
        {"ffff", true, 0xFFFF}, {"FFFF", true, 0xFFFF}, {"12G4", true, 0x0012},
        {"0000", true, 0},      {"  7 ", true, 7},      {"GGGG", false, 0},
        {"    ", false, 0},     {"-001", false, 0},     {"", false, 0},
    };
    expect_parses(cases, parse_hex_word);
}

// Trailing letters are ignored as in the hex input, but the number must lie between -32768 and
// 32767. Negative values are stored in two's complement: -1 becomes 0xFFFF.
TEST(DatpadWordViews, SignedInput)
{
    const parse_case cases[] = {
        {"-00001", true, 0xFFFF}, {"+32767", true, 0x7FFF}, {"-32768", true, 0x8000},
        {"12ab  ", true, 12},     {"40000 ", false, 0},     {"-32769", false, 0},
        {"400001", false, 0},     {"abc   ", false, 0},     {"      ", false, 0},
    };
    expect_parses(cases, parse_signed_word);
}

// Blanks are ignored wherever they stand, so "101" followed by blanks is 5. A wrong character
// refuses the whole text and does not just end it. The field has 17 places, which allows 17 digits
// as long as the value fits into 16 bits.
TEST(DatpadWordViews, BitInput)
{
    const parse_case cases[] = {
        {"00010010 00110100", true, 0x1234},
        {"11111111 11111111", true, 0xFFFF},
        {"0001001000110100 ", true, 0x1234},
        {"101              ", true, 5},
        {"01111111111111111", true, 0xFFFF},  // 17 digits, 16 significant
        {"00010010 00120100", false, 0},
        {"11111111111111111", false, 0},      // needs 17 bits
        {"0001x010 00110100", false, 0},
    };
    expect_parses(cases, parse_bits);
}

TEST(DatpadWordViews, CharInputKeepsUntouchedBytes)
{
    // Keys on the shown pair; a byte shown as '.' stays itself unless a
    // key put a character in its place, a typed '.' included.
    struct char_case {
        uint16_t old_word;
        std::vector<int> keys;
        const char* edited;
        uint16_t word;
    } cases[] = {
        {0x4142, {}, "AB", 0x4142},
        {0x4142, {'X'}, "XB", 0x5842},
        {0x4142, {KEY_RIGHT, 'Y'}, "AY", 0x4159},
        {0x0041, {KEY_RIGHT, 'B'}, ".B", 0x0042},  // the NUL shown as '.' stays NUL
        {0x0041, {'z'}, "zA", 0x7A41},
        {0xFF00, {}, "..", 0xFF00},
        {0x4142, {KEY_RIGHT, ' '}, "A ", 0x4120},
        {0x0041, {'.'}, ".A", 0x2E41},              // typed over the '.' of a NUL
        {0x4100, {KEY_RIGHT, '.'}, "A.", 0x412E},
        {0x2E00, {'.', '.'}, "..", 0x2E2E},
        {0x0041, {KEY_IC, 'x'}, "x.", 0x7800},      // the NUL moves right with insert
        {0x0041, {KEY_DC}, "A ", 0x4120},           // a blank enters at the end
        {0x4100, {KEY_RIGHT, KEY_BACKSPACE}, ". ", 0x0020},
    };
    for (const auto& c : cases) {
        bool insert = false;
        // The edit is handed on as a whole because its text alone is ambiguous: ".A" from 0x0041
        // stays 0x0041 when untouched, but becomes 0x2E41 when the dot was typed.
        text_edit e = text_edit_begin(char_pair_text(c.old_word), false);
        // Each key has to be taken by the edit, since one that ended it would leave the rest of
        // the case untested.
        for (int k : c.keys) EXPECT_FALSE(text_edit_key(e, k, insert));
        EXPECT_EQ(e.text, c.edited);
        // Untouched bytes move along with their dots. In the last row, 0x4100 is shown as "A.";
        // Backspace removes the A, the NUL moves to the front and a blank fills the end, giving
        // 0x0020.
        EXPECT_EQ(apply_char_pair(c.old_word, e), c.word) << c.edited;
    }
}

}  // namespace
