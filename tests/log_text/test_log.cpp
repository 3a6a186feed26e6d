/*
 * Drives the log by its letters and compares what arrives on stdout and in the log file with exact
 * text. The logger's state is global, so the fixture resets it around each test and sets the
 * server name that the expected marker contains. Expected lines are built from that marker and a
 * time column; a real time can only be checked by its shape. The later tests plant links, fifos
 * and directories at the log's path and check that output stays on stdout.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "log.h"
#include "temp_dir.h"

namespace {

// Ends with the server name as padded by log_set_server_name: 7 letters and 6 blanks make 13. It
// fits only while SetUp sets that same name.
const std::string marker = " ++++++ qxx_sim      ";
// As wide as a time stamp, so a line without a time keeps its marker in the same column.
const std::string blanks23(23, ' ');

// Checks the form only, not the ranges: "9999.99.99-99:99:99.999" would pass.
bool is_stamp(const std::string& s)
{
    const std::string shape = "dddd.dd.dd-dd:dd:dd.ddd";
    if (s.size() != shape.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool digit = s[i] >= '0' && s[i] <= '9';
        // Where the pattern has 'd' any digit will do; elsewhere the character itself must match.
        if (shape[i] == 'd' ? !digit : s[i] != shape[i])
            return false;
    }
    return true;
}

class LogTest : public testing::Test {
protected:
    void SetUp() override
    {
        log_reset();
        log_set_server_name("qxx_sim");
    }
    // Runs before dir is destroyed, so the log is reset while the directory of its file still
    // exists.
    void TearDown() override { log_reset(); }

    // Returns just what this one message put on stdout; that is empty when the log writes to the
    // file alone. The text goes through "%s", so a percent sign in it is not taken as a format.
    std::string capture(int letter, const char* message)
    {
        testing::internal::CaptureStdout();
        log_printf(letter, "%s", message);
        return testing::internal::GetCapturedStdout();
    }

    temp_dir dir;
};

TEST_F(LogTest, ServerNameIsPaddedToThirteen)
{
    const std::string too_long(80, 'n');
    // Short names are filled up to 13, longer ones stay whole until the limit of 49: 80 letters
    // come back as 49.
    struct { const char* program; std::string name; } cases[] = {
        {"qxx_sim", "qxx_sim      "},
        {"qxtcp_server", "qxtcp_server "},
        {"", std::string(13, ' ')},
        {"a_rather_long_program_name", "a_rather_long_program_name"},
        {too_long.c_str(), std::string(49, 'n')},
    };
    for (const auto& c : cases) {
        log_set_server_name(c.program);
        EXPECT_EQ(server_name, c.name) << c.program;
    }
}

TEST_F(LogTest, TimeStampShape)
{
    char stamp[24];
    // The stamp fills 23 characters and the terminator the 24th. The '#' fill proves that the
    // terminator was written by the call.
    memset(stamp, '#', sizeof stamp);
    log_time_stamp(stamp);
    EXPECT_EQ(stamp[23], '\0');
    EXPECT_TRUE(is_stamp(stamp)) << stamp;
}

// Each letter on stdout and in the file at once (-l file -lo).
TEST_F(LogTest, EachLetterOnStdoutAndInFile)
{
    // In time_column "stamp" stands for a time checked by is_stamp; other entries are literal
    // text. The time column is expected in the file only, never on stdout.
    struct { int letter; std::string line_break, time_column, mark; } cases[] = {
        {'T', "\n", "stamp", marker},
        {'S', "\n", blanks23, marker},
        {'t', "", "stamp", marker},
        {'s', "", blanks23, marker},
        {'B', "", "", ""},
        {'q', "", std::string(24, 'x'), ""},
        {'b', "", std::string(24, 'x'), ""},
    };
    std::string path = dir.file("server.log");
    // Must come before log_open, which is expected to bring 2 down to 1 and so keep stdout on.
    // Without it the count ends at 0, as in FileOnlyAfterOpenAndMarkersLineUp.
    log_to_stdout = 2;
    log_open(path.c_str());
    ASSERT_TRUE(log_to_file);
    ASSERT_EQ(log_to_stdout, 1u);

    size_t file_pos = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        std::string out = capture(c.letter, "msg\n");
        EXPECT_EQ(out, c.line_break + c.mark + " msg\n");

        // Only the part added by this case is compared. The log still has the file open, so a
        // message must have reached it when log_printf returns.
        std::string piece = read_file(path).substr(file_pos);
        file_pos += piece.size();
        std::string head = c.line_break;
        ASSERT_EQ(piece.substr(0, head.size()), head);
        std::string rest = piece.substr(head.size());
        size_t column = c.time_column == "stamp" ? 23 : c.time_column.size();
        // Guards the substr calls below: a start beyond the end of the string would throw instead
        // of failing the test.
        ASSERT_GE(rest.size(), column);
        if (c.time_column == "stamp")
            EXPECT_TRUE(is_stamp(rest.substr(0, 23))) << rest;
        else
            EXPECT_EQ(rest.substr(0, column), c.time_column);
        EXPECT_EQ(rest.substr(column), c.mark + " msg\n");
    }
}

TEST_F(LogTest, FileOnlyAfterOpenAndMarkersLineUp)
{
    std::string path = dir.file("server.log");
    log_open(path.c_str());
    EXPECT_EQ(log_to_stdout, 0u);
    EXPECT_STREQ(log_file_name, path.c_str());
    EXPECT_EQ(capture('T', "first"), "");
    EXPECT_EQ(capture('S', "second"), "");
    std::string text = read_file(path);
    // Both letters begin with a line break, so the first message lies between the two breaks and
    // the second runs to the end of the file.
    size_t t_line = text.find('\n');
    size_t s_line = text.find('\n', t_line + 1);
    ASSERT_NE(s_line, std::string::npos);
    std::string t = text.substr(t_line + 1, s_line - t_line - 1);
    std::string s = text.substr(s_line + 1);
    EXPECT_EQ(t.find(marker), 23u);
    EXPECT_EQ(s, blanks23 + marker + " second");
}

TEST_F(LogTest, OverlongMessageIsCut)
{
    std::string longer(3000, 'a');
    // 1023 characters of the message remain, behind the blank that precedes each message.
    EXPECT_EQ(capture('B', longer.c_str()), " " + std::string(1023, 'a'));
}

TEST_F(LogTest, OneCharacterNameIsIgnored)
{
    testing::internal::CaptureStdout();
    log_open("x");
    log_open("");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_FALSE(log_to_file);
    EXPECT_EQ(log_to_stdout, 1u);
}

TEST_F(LogTest, MissingDirectoryStaysOnStdout)
{
    std::string path = dir.file("no/such/dir/server.log");
    testing::internal::CaptureStdout();
    log_open(path.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    // The refusal is laid out like a 'T' message on stdout, with the program name once more in its
    // text.
    EXPECT_EQ(out, "\n" + marker + " qxx_sim        unable to open the logfile, return to 'stdout'\n");
    EXPECT_FALSE(log_to_file);
    EXPECT_EQ(log_to_stdout, 1u);
    EXPECT_EQ(capture('T', "later"), "\n" + marker + " later");
}

TEST_F(LogTest, SecondOpenAppends)
{
    std::string path = dir.write("server.log", "old run\n");
    log_open(path.c_str());
    log_printf('B', "one");
    // Ends the first run, so the next log_open starts afresh on a file that already has text. 'B'
    // adds no line break, which is why both messages land on one line.
    log_reset();
    log_open(path.c_str());
    log_printf('B', "two");
    log_reset();
    EXPECT_EQ(read_file(path), "old run\n one two");
}

// What a planted name in /tmp may be: the log never goes through it.
struct refused_case {
    // Selects the object to plant and also names the test.
    const char* what;
    const char* reason;
};

// Found by googletest through the argument's namespace; without it a failing case would be shown
// as raw bytes.
void PrintTo(const refused_case& c, std::ostream* os) { *os << c.what; }

class LogRefused : public LogTest, public testing::WithParamInterface<refused_case> {};

TEST_P(LogRefused, StaysOnStdoutAndLeavesTheTargetAlone)
{
    const refused_case& c = GetParam();
    const std::string target = dir.write("target", "precious\n");
    const std::string path = dir.file("server.log");
    const std::string what = c.what;
    // Stays -1 if no branch matches, so a misspelt case fails at the assertion instead of running
    // with nothing planted.
    int made = -1;
    if (what == "link") made = symlink(target.c_str(), path.c_str());
    // Points to a name that does not exist. The access() check at the end shows that opening the
    // log did not create it through the link.
    if (what == "dangling link") made = symlink(dir.file("made").c_str(), path.c_str());
    // Opening a fifo for writing normally waits for a reader. None exists here, so a log that
    // waited would hang the test.
    if (what == "fifo") made = mkfifo(path.c_str(), 0600);
    if (what == "directory") made = mkdir(path.c_str(), 0700);
    ASSERT_EQ(made, 0) << what;
    testing::internal::CaptureStdout();
    log_open(path.c_str());
    log_printf('T', "later");
    const std::string out = testing::internal::GetCapturedStdout();
    // Of the two line breaks after the reason, the first ends that line and the second belongs to
    // the 'T' message that follows.
    EXPECT_EQ(out, "\n" + marker + " qxx_sim        unable to open the logfile, return to 'stdout'\n" + marker +
                       "    \"" + path + "\" " + c.reason + "\n\n" + marker + " later");
    EXPECT_FALSE(log_to_file);
    EXPECT_EQ(log_to_stdout, 1u);
    EXPECT_EQ(read_file(target), "precious\n");
    EXPECT_NE(access(dir.file("made").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Planted, LogRefused,
                         testing::Values(refused_case{"link", "is a symbolic link"},
                                         refused_case{"dangling link", "is a symbolic link"},
                                         refused_case{"fifo", "is not a regular file"},
                                         refused_case{"directory", "is a directory"}),
                         [](const auto& info) {
                             // Test names may contain only letters, digits and underscores, so
                             // "dangling link" becomes "dangling_link".
                             std::string s = info.param.what;
                             for (char& ch : s)
                                 if (ch == ' ') ch = '_';
                             return s;
                         });

TEST_F(LogTest, MissingFileIsMadeWithMode0644)
{
    const std::string path = dir.file("new.log");
    // With a usual mask of 022 a request for 0666 would also end as 0644 and the test could not
    // tell them apart. The mask belongs to the whole process, so it is put back at once.
    const mode_t old = umask(0);
    log_open(path.c_str());
    umask(old);
    log_printf('B', "one");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(log_to_file);
    EXPECT_EQ(read_file(path), " one");
}

}  // namespace
