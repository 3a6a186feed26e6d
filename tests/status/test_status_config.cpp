// qx_status's rc-file lines, one table.
#include <gtest/gtest.h>

#include "status_config.h"

namespace {

struct config_case {
    const char* line;
    const char* error;  // "" when the line is good
};

// The rows share one status_config, so their order matters: "SERVER other.rc plant" is refused
// only because the row before it has already taken the name plant.
const config_case cases[] = {
    {"# a comment", ""},
    {"", ""},
    {"LISTEN 0.0.0.0 80", ""},
    {"LISTEN ::1", ""},
    {"LISTEN 127.0.0.1 65536", "port must be 0..65535"},
    {"LISTEN localhost 80", "LISTEN needs an IPv4 or IPv6 address"},
    {"LISTEN", "LISTEN needs an IPv4 or IPv6 address"},
    {"SERVER", "SERVER needs the server's rc-file"},
    {"SERVER plant.rc plant", ""},
    {"SERVER other.rc plant", "server name \"plant\" is given twice"},
    {"SERVER x.rc bad/name", "a server name has 1..40 letters, digits, '_', '-' or '.'"},
    {"HISTORY 9", "HISTORY must be 10..3600"},
    {"HISTORY 600", ""},
    {"CONNECTIONS 0", "CONNECTIONS must be 1..1000"},
    {"TIMEOUT 5x", "TIMEOUT must be 1..600"},
    {"listen 127.0.0.1", "unknown keyword"},
};

}  // namespace

TEST(StatusConfig, EveryLineOfTheTableIsTakenOrRefusedWithItsReason)
{
    status_config cfg;
    for (const config_case& c : cases) {
        rc_parsed_line l;
        rc_tokenize(c.line, 1, &l);
        EXPECT_EQ(status_config_line(l, "/etc/qx", cfg), c.error) << c.line;
    }
    ASSERT_EQ(cfg.servers.size(), 1u);
    // A relative rc-file is joined to the directory given to status_config_line, here /etc/qx.
    EXPECT_EQ(cfg.servers[0].rc_file, "/etc/qx/plant.rc");
    EXPECT_EQ(cfg.address, "::1");
    EXPECT_EQ(cfg.port, 80);
    EXPECT_EQ(cfg.history_s, 600);
}

TEST(StatusConfig, DefaultNamesComeFromTheRcFile)
{
    // Directory and .rc suffix are dropped and the blank, which a server name may not hold,
    // becomes '_'. "/x/.rc" leaves nothing, so a fixed name steps in.
    EXPECT_EQ(status_default_name("/etc/qx/line 2.rc"), "line_2");
    EXPECT_EQ(status_default_name("plant"), "plant");
    EXPECT_EQ(status_default_name("/x/.rc"), "server");
    status_config cfg;
    rc_parsed_line l;
    rc_tokenize("SERVER /abs/sim.rc", 1, &l);
    EXPECT_EQ(status_config_line(l, "/etc/qx", cfg), "");
    EXPECT_EQ(cfg.servers.at(0).name, "sim");
    // An absolute path is kept as it is, without /etc/qx in front.
    EXPECT_EQ(cfg.servers.at(0).rc_file, "/abs/sim.rc");
    EXPECT_EQ(status_config_check(status_config{}), "no SERVER line: nothing to show");
}
