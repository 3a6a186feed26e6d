// The monitor reads an rc-file's key file and key as the server does.
#include <gtest/gtest.h>

#include <cstdio>

#include "monitor_rc.h"
#include "rc_target.h"
#include "temp_dir.h"

namespace {

TEST(MonitorRc, TakesTheKeyFileAndKeyEveryReaderTakes)
{
    struct rc_case {
        const char* name;
        std::string text;
        std::string key_file;
        long shmkey;
    };
    // The blanks fill the PORT line to exactly rc_piece_len characters, so SHMNAME begins the
    // second piece and must be read as a line of its own.
    const std::string pad(rc_piece_len - std::string("PORT /dev/ttyS0").size(), ' ');
    // Without a SHMNAME the PORT device serves as key file, as in the crlf case, where the
    // carriage return must not stay in the name. The length 22 keeps the zero byte and the text
    // behind it in the file; both readers must stop at that zero.
    const rc_case cases[] = {
        {"non_ascii_tail", "SHMNAME /var/k\xc3\xa9\n", "/var/k\xc3\xa9", 0},
        {"crlf", "PORT /dev/ttyS0\r\n", "/dev/ttyS0", 0},
        {"second_piece", "PORT /dev/ttyS0" + pad + "SHMNAME /var/b\n", "/var/b", 0},
        {"nul_ends_the_text", std::string("SHMNAME /var/a\0/var/b\n", 22), "/var/a", 0},
        {"shmkey", "SHMKEY 0x1234\nSHMNAME /var/k\n", "/var/k", 0x1234},
    };
    temp_dir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("mon.rc", c.text);
        monitor_config cfg;
        FILE* sink = std::fopen("/dev/null", "w");
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(monitor_read_rc(std::fopen(path.c_str(), "r"), path.c_str(), cfg, sink), 0) << c.name;
        std::fclose(sink);
        // The second reader gets the same file and is held to the same expected name, so the two
        // cannot drift apart unnoticed.
        rc_target t;
        EXPECT_EQ(rc_target_read(path.c_str(), nullptr, &t, nullptr), 0) << c.name;
        EXPECT_EQ(std::string(monitor_key_file(cfg)), c.key_file) << c.name;
        EXPECT_EQ(std::string(rc_target_key_file(&t)), c.key_file) << c.name;
        EXPECT_EQ(cfg.target.shmkey, c.shmkey) << c.name;
    }
}

}  // namespace
