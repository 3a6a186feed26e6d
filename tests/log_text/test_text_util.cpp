/*
 * Checks the text helpers for copying, appending, dumping, classifying, splitting and escaping,
 * mostly through tables of input and expected result. Where a helper writes into a caller's buffer
 * of a given size, the tests mostly allocate more than that size, fill it with '#' and look at the
 * first byte beyond. Sizes count the terminator, so the cases sit at the last length that fits and
 * the first that does not.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rc_tokens.h"
#include "text_util.h"

namespace {

TEST(TextUtil, CopyBounded)
{
    // A size of 512 leaves room for 511 characters, so 600 are cut to 511 and 511 pass whole; a
    // size of 1 holds the terminator alone.
    struct { std::string src; size_t size; std::string want; } cases[] = {
        {std::string(600, 'c'), 512, std::string(511, 'c')},
        {std::string(511, 'c'), 512, std::string(511, 'c')},
        {"qxx_sim", 50, "qxx_sim"},
        {"abc", 1, ""},
        {"", 4, ""},
    };
    for (const auto& c : cases) {
        // The eight spare bytes belong to the vector, so an overrun by one hits a '#' that can be
        // checked instead of foreign memory.
        std::vector<char> buf(c.size + 8, '#');
        EXPECT_EQ(copy_bounded(buf.data(), c.src.c_str(), c.size), buf.data());
        EXPECT_EQ(std::string(buf.data()), c.want) << c.src.size() << " into " << c.size;
        EXPECT_EQ(buf[c.size], '#');
    }
}

TEST(TextUtil, AppendBounded)
{
    // Six bytes hold five characters: "xyz" leaves room for two more, so "abcd" adds "ab", and a
    // full "xyzab" takes nothing.
    struct { std::string dst, src; size_t size; std::string want; } cases[] = {
        {"xyz", "abcd", 6, "xyzab"},
        {"xyz", "ab", 6, "xyzab"},
        {"xyz", "a", 6, "xyza"},
        {"xyzab", "c", 6, "xyzab"},
        {"", "abcdefgh", 4, "abc"},
        {"/opt/x", "/plant.rc", 512, "/opt/x/plant.rc"},
    };
    for (const auto& c : cases) {
        std::vector<char> buf(c.size + 8, '#');
        memcpy(buf.data(), c.dst.c_str(), c.dst.size() + 1);
        EXPECT_EQ(append_bounded(buf.data(), c.src.c_str(), c.size), buf.data());
        EXPECT_EQ(std::string(buf.data()), c.want) << c.dst << " + " << c.src;
        EXPECT_EQ(buf[c.size], '#');
    }
    // A buffer without a terminator inside its size stays as it is.
    char full[4] = {'a', 'b', 'c', 'd'};
    append_bounded(full, "x", sizeof full);
    EXPECT_EQ(std::string(full, 4), "abcd");
}

TEST(TextUtil, HexDump)
{
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13);
    // The line break follows the sixteenth byte, not the start of the next row, so 16 bytes end in
    // a newline while 20 end in an open row. Zero and negative counts print nothing.
    struct { int n; std::string want; } cases[] = {
        {20, "00 0d 1a 27 34 41 4e 5b 68 75 82 8f 9c a9 b6 c3 \nd0 dd ea f7 "},
        {16, "00 0d 1a 27 34 41 4e 5b 68 75 82 8f 9c a9 b6 c3 \n"},
        {1, "00 "},
        {0, ""},
        {-5, ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        hex_dump(bytes, c.n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want) << c.n;
    }
}

TEST(TextUtil, NumberTests)
{
    // Leading blanks are accepted and trailing ones are not. A lone sign passes as decimal
    // although no digit follows, while empty or blank text fails both tests; hex takes no sign and
    // no 0x prefix.
    struct { const char* text; int decimal, hex; } cases[] = {
        {"12", 1, 1},     {"  12", 1, 1},   {"-7", 1, 0},    {"+7", 1, 0},
        {"-", 1, 0},      {"  +", 1, 0},    {"", 0, 0},      {"   ", 0, 0},
        {"12ms", 0, 0},   {"1 2", 0, 0},    {"--1", 0, 0},   {"0x10", 0, 0},
        {"fF09", 0, 1},   {"  aB", 0, 1},   {"g", 0, 0},     {"12 ", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_decimal(c.text), c.decimal) << '"' << c.text << '"';
        EXPECT_EQ(is_hex(c.text), c.hex) << '"' << c.text << '"';
    }
}

TEST(TextUtil, RcTokenize)
{
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "t" + std::to_string(i) + " ";
    // Blanks, tabs, commas, semicolons and newlines separate tokens, and a run of them counts as
    // one. A '#' stays a token of its own. A token longer than 127 characters loses its tail,
    // which does not become another token: after 300 times 'v' the next one is "x".
    struct { std::string line; std::vector<std::string> want; } cases[] = {
        {"DEBUG 3 # note\n", {"DEBUG", "3", "#", "note"}},
        {"  \t,DEBUG,3", {"DEBUG", "3"}},
        {"DEBUG;;; ;3;\n", {"DEBUG", "3"}},
        {"", {}},
        {" \t\n,;", {}},
        {"KEY " + std::string(300, 'v') + " x", {"KEY", std::string(127, 'v'), "x"}},
        {std::string(5000, 'w'), {std::string(127, 'w')}},
    };
    for (const auto& c : cases) {
        rc_parsed_line l;
        rc_tokenize(c.line.c_str(), 7, &l);
        ASSERT_EQ(l.count, static_cast<int>(c.want.size())) << c.line;
        for (int i = 0; i < l.count; ++i)
            EXPECT_EQ(std::string(l.arg(i)), c.want[i]) << c.line;
        // Asking for the argument just past the last one gives a null pointer, not an empty
        // string.
        EXPECT_EQ(l.arg(l.count), nullptr);
        EXPECT_EQ(l.number, 7);
        EXPECT_EQ(l.raw, c.line.c_str());
    }

    rc_parsed_line l;
    rc_tokenize(many.c_str(), 1, &l);
    // Of the 25 tokens t0 to t24 the first 20 are kept, so the last index is 19 and the rest are
    // dropped without harm to those before.
    EXPECT_EQ(l.count, 20);
    EXPECT_STREQ(l.arg(19), "t19");
    // A null line is taken as an empty one; reusing l also shows that the earlier 20 tokens are
    // forgotten.
    rc_tokenize(nullptr, 1, &l);
    EXPECT_EQ(l.count, 0);
    EXPECT_TRUE(l.is_blank_or_comment());
}

TEST(TextUtil, StripAndTrimTrailing)
{
    // Stripping removes only the character it is given. Trimming also removes control bytes such
    // as 0x01 and 0x7f, but must leave bytes from 0x80 up alone, or a UTF-8 letter at the end
    // would be cut apart.
    struct { std::string text; std::string stripped_slash, trimmed; } cases[] = {
        {"/opt/x///", "/opt/x", "/opt/x///"},
        {"value \t\r\n", "value \t\r\n", "value"},
        {"a\x01\x7f ", "a\x01\x7f ", "a"},
        {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
        {"   ", "   ", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both helpers edit in place, so each gets its own copy.
        std::vector<char> a(c.text.begin(), c.text.end()), b = a;
        a.push_back('\0');
        b.push_back('\0');
        strip_trailing(a.data(), '/');
        trim_trailing(b.data());
        EXPECT_EQ(std::string(a.data()), c.stripped_slash);
        EXPECT_EQ(std::string(b.data()), c.trimmed);
    }
}

TEST(TextUtil, SplitPath)
{
    // The result is the length of the directory part, 3 for "a/b/c.rc"; 0 stands for no slash as
    // well as for a file in the root. A directory that does not fit gives -1 and a file name that
    // does not fit -2, with both outputs empty: "abc" needs 4 bytes, so size 3 fails.
    struct { std::string path; size_t dir_size, file_size; int ret; std::string dir, file; } cases[] = {
        {"a/b/c.rc", 64, 64, 3, "a/b", "c.rc"},
        {"c.rc", 64, 64, 0, "", "c.rc"},
        {"/opt/x/", 64, 64, 6, "/opt/x", ""},
        {"/plant.rc", 64, 64, 0, "", "plant.rc"},
        {"abc/d", 3, 64, -1, "", ""},
        {"abc/d", 4, 64, 3, "abc", "d"},
        {"ab/cde", 64, 3, -2, "", ""},
        {"cde", 64, 3, -2, "", ""},
    };
    for (const auto& c : cases) {
        std::vector<char> dir(c.dir_size + 1, '#'), file(c.file_size + 1, '#');
        int ret = split_path(dir.data(), c.dir_size, file.data(), c.file_size, c.path.c_str());
        EXPECT_EQ(ret, c.ret) << c.path;
        EXPECT_EQ(std::string(dir.data()), c.dir) << c.path;
        EXPECT_EQ(std::string(file.data()), c.file) << c.path;
        EXPECT_EQ(dir[c.dir_size], '#');
        EXPECT_EQ(file[c.file_size], '#');
    }
}

}  // namespace

TEST(TextUtil, TextEscapedShowsControlBytes)
{
    struct esc_case {
        std::string text;
        std::string shown;
    };
    // The last case passes its length, because a string built from the bare literal would end at
    // the zero byte.
    const esc_case cases[] = {
        {"plain/path.rc", "plain/path.rc"},
        {"a\r\n\tb", "a\\r\\n\\tb"},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"k\xc3\xa9", "k\xc3\xa9"},
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_escaped(c.text), c.shown) << c.shown;
    // Five characters fit beside the terminator; "ab" plus the four of "\x1b" would need six.
    char small[6];
    text_escaped(small, sizeof small, "ab\x1b");  // no room for the whole escape: cut before it
    EXPECT_STREQ(small, "ab");
}
