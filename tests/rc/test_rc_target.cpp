// The shared reading of an rc-file's target (key file and key) beside the
// server's own reading of the same bytes: they must agree line for line.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "printed_name.h"
#include "rc_fixture.h"
#include "rc_target.h"

namespace {

// One rc-file text and the target both readers must take from it. The fields are filled by
// position in the table below, so their order matters.
struct target_case {
    const char* name;
    std::string text;
    std::string key_file;  // what both readers must take
    // 0 when the text sets no key, and also when its SHMKEY line is refused.
    long shmkey;
    bool good;
};

// Fills head with blanks to exactly rc_piece_len bytes, so what follows starts a new piece without
// a line break. A longer head would wrap the unsigned subtraction.
std::string pad_to_piece(const std::string& head) { return head + std::string(rc_piece_len - head.size(), ' '); }

class RcTarget : public rc_test, public ::testing::WithParamInterface<target_case> {};

TEST_P(RcTarget, ServerAndSharedReaderAgree)
{
    const target_case& c = GetParam();
    // Must come first: it leaves the text in test.rc, which the shared reader opens below.
    read_text(c.text);
    EXPECT_EQ(result == 0, c.good);
    EXPECT_EQ(std::string(rc_key_file()), c.key_file);
    EXPECT_EQ(rc_shmkey, c.shmkey);

    rc_target t;
    int bad_line = 0;
    int r = rc_target_read(dir.file("test.rc").c_str(), pwd_dir, &t, &bad_line);
    // Compared for bad lines too: a refused SHMKEY still leaves the default key file.
    EXPECT_EQ(std::string(rc_target_key_file(&t)), c.key_file);
    EXPECT_EQ(t.shmkey, c.shmkey);
    EXPECT_EQ(r, c.good ? 0 : RC_TARGET_BAD_LINE);
}

// SHMNAME beats PORT in either order, the later SHMNAME wins, and /dev/ttyS1 stands when neither
// is given. The NUL case passes its length, 33, because the string would otherwise end at the
// first NUL. 2147483646 is the largest key taken: the statistics key is one higher and must still
// fit.
INSTANTIATE_TEST_SUITE_P(
    Table, RcTarget,
    ::testing::Values(
        target_case{"crlf", "PORT /dev/ttyS0\r\nSHMNAME /var/key\r\n", "/var/key", 0, true},
        target_case{"port_only_crlf", "PORT /dev/ttyS0\r\n", "/dev/ttyS0", 0, true},
        target_case{"second_piece", pad_to_piece("PORT /dev/ttyS0") + "SHMNAME /var/key\n", "/var/key", 0, true},
        target_case{"piece_ends_at_the_break", pad_to_piece("SHMNAME /var/a") + "\nSHMNAME /var/b\n", "/var/b", 0,
                    true},
        target_case{"non_ascii_tail", "SHMNAME /var/k\xc3\xa9\n", "/var/k\xc3\xa9", 0, true},
        target_case{"controls_go", "SHMNAME /var/k\x01\x1b\x7f \t\r\n", "/var/k", 0, true},
        target_case{"nul_ends_the_text", std::string("SHMNAME /var/a\0 /var/b\nPORT /p\0x\n", 33), "/var/a", 0,
                    true},
        target_case{"shmkey_decimal", "SHMKEY 4660\nSHMNAME /var/key\n", "/var/key", 4660, true},
        target_case{"shmkey_hex", "SHMKEY 0x7ffffffe\n", "/dev/ttyS1", 2147483646, true},
        target_case{"shmkey_zero", "SHMKEY 0\n", "/dev/ttyS1", 0, false},
        target_case{"shmkey_too_big", "SHMKEY 2147483647\n", "/dev/ttyS1", 0, false},
        target_case{"shmkey_trailing", "SHMKEY 12ms\n", "/dev/ttyS1", 0, false},
        target_case{"shmkey_missing", "SHMKEY\n", "/dev/ttyS1", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RcTargetFiles, OnlyARegularFileOfBoundedSizeIsOpened)
{
    temp_dir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.write("big.rc", "");
    // Grows the empty file to one byte over the limit without writing any data.
    ASSERT_EQ(truncate(big.c_str(), rc_max_bytes + 1), 0);
    struct open_case {
        std::string path;
        int why;
    };
    // A plain read-only open of the fifo would block for want of a writer, and /dev/zero never
    // ends.
    const open_case cases[] = {{"/dev/zero", RC_OPEN_NOT_REGULAR}, {fifo, RC_OPEN_NOT_REGULAR},
                               {dir.path(), RC_OPEN_NOT_REGULAR},  {big, RC_OPEN_TOO_LARGE},
                               {dir.file("none"), RC_OPEN_MISSING}};
    for (const auto& c : cases) {
        int why = 0;
        EXPECT_EQ(rc_open(c.path.c_str(), O_RDONLY, &why), nullptr) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
}

TEST(RcTargetKeys, ShmkeyGivesBothKeys)
{
    // The path does not exist, so these keys can only come from the number; with 0 the path
    // decides, and ftok fails on a missing one.
    EXPECT_EQ(rc_segment_key("/nowhere/at/all", 4660), 4660);
    EXPECT_EQ(rc_stats_key("/nowhere/at/all", 4660), 4661);
    EXPECT_EQ(rc_segment_key("/nowhere/at/all", 0), -1);
    EXPECT_EQ(rc_segment_key("/", 0), ftok("/", 'A'));
    EXPECT_EQ(rc_stats_key("/", 0), ftok("/", 'S'));
}

class RcReport : public rc_test {};

// The report of a bad line quotes the line: an escape sequence in it is
// shown, not carried out.
TEST_F(RcReport, BadLineIsShownWithItsControlBytesEscaped)
{
    // Raw output, because the fixture's usual reading squeezes blanks and strips markers. The
    // sequences would clear a terminal's screen and set its title.
    std::string out = raw_output([&] {
        std::string path = dir.write("esc.rc", "SHMKEY 12\x1b[2J\nBOGUS \x1b]0;x\x07\n");
        result = rc_read(std::fopen(path.c_str(), "r"));
    });
    EXPECT_NE(result, 0);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("SHMKEY 12\\x1b[2J"), std::string::npos) << out;
    // Also shows that reading goes on after the first bad line.
    EXPECT_NE(out.find("BOGUS \\x1b]0;x"), std::string::npos) << out;
}

}  // namespace
