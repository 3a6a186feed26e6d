// Command line, rc-file reading and attaching of the monitor, and
// qx512_kill: all without a screen.
#include <gtest/gtest.h>

#include "monitor_fixture.h"

namespace {

// One run of the monitor program. The strings in expected and absent are searched anywhere in the
// output, so a case says nothing about the order in which they appear.
struct cli_case {
    const char* name;
    const char* rc_text;  // written to mon.rc when not null
    std::vector<std::string> args;  // "@rc" is replaced by the rc-file path
    int status;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct instead of the case name.
void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

class MonitorCommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(MonitorCommandLine, OutputAndStatus)
{
    const cli_case& c = GetParam();
    temp_dir dir;
    // Cases with no rc_text leave the directory empty. That is why default_rc_file, which passes
    // no argument, expects "./qx512.rc" to be reported as not found.
    std::string rc = c.rc_text ? dir.write("mon.rc", c.rc_text) : dir.file("mon.rc");
    std::vector<std::string> args;
    // Only an argument that is exactly "@rc" is replaced, so names such as "a.rc" reach the
    // program as written.
    for (auto& a : c.args) args.push_back(a == "@rc" ? rc : a);
    run_result r = run_program(sermon_bin(), args, 20000, dir.path());
    EXPECT_EQ(r.exit_status, c.status) << r.output;
    // The banner with the program's name is required in each case, even when the parameters are
    // rejected.
    EXPECT_NE(r.output.find("QX512-sermon called as  qx512_sermon\n\n"), std::string::npos)
        << r.output;
    for (auto& e : c.expected) EXPECT_NE(r.output.find(e), std::string::npos) << e << "\n" << r.output;
    // An absent string also shows how far the run got: no "reading configurations" means the
    // program stopped before it turned to a file.
    for (auto& e : c.absent) EXPECT_EQ(r.output.find(e), std::string::npos) << e << "\n" << r.output;
}

const std::string usage =
    "\nINVALID PARAMETERS.\nUSAGE:\nqx512_sermon <rc-file>    to start sermon\n"
    "qx512_sermon -v           getting informations about qx512_sermon\n\n\n";
const std::string version =
    "*******************************************************\n"
    "* qx512_sermon     Server Monitor for the qx*_servers *\n"
    "*******************************************************\n"
    "USAGE:\n"
    "qx512_sermon <rc-file>  to start sermon\n"
    "qx512_kill <rc-file>    to send a kill-signal to the server, which\n"
    "                        ownes the <rc-file>\n"
    "qx512_sermon -v         getting informations about sermon\n\n"
    "This version:\n"
    "'qx512_sermon' for 64Bit Intel or AMD systems\n\n"
    "Version V 5.1.5 compiled at 16.01.2023\n";
const char* stop_lines = "\n++++++ qx512_sermon: [4] error in configurations file"
                         "\n++++++ qx512_sermon: -> shutdown started"
                         "\n++++++ qx512_sermon: ENDED ++++++\n";

// Status 255 goes with runs that end at the arguments or the rc-file, status 1 with runs that
// reach "get: " and find no segment. stop_lines is expected once a DEBUG line was accepted; with
// DEBUG 11 as the first line, ENDED must not appear. In echo_follows_debug_level the first PORT
// comes before DEBUG and stays silent, "1x" counts as 1, comma and semicolon separate like a
// blank, and the second PORT is the one echoed. In lines_echoed_above_7 the echo starts with the
// line after DEBUG 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorCommandLine,
    ::testing::Values(
        cli_case{"dash_x", nullptr, {"-x"}, 255, {usage}, {"reading configurations"}},
        cli_case{"lone_dash", nullptr, {"-"}, 255, {usage}, {}},
        cli_case{"two_args", nullptr, {"a.rc", "b.rc"}, 255, {usage}, {}},
        cli_case{"version", nullptr, {"-v"}, 255, {version}, {"reading configurations"}},
        cli_case{"vv_is_a_file", nullptr, {"-vv"}, 255,
                 {"++++++ qx512_sermon:[2] reading configurations file \"-vv\" ...\n",
                  "\n+++++++ qx512_sermon:[3] file \"-vv\"not found\n"},
                 {"INVALID"}},
        cli_case{"default_rc_file", nullptr, {}, 255,
                 {"reading configurations file \"./qx512.rc\" ...", "file \"./qx512.rc\"not found"},
                 {}},
        cli_case{"debug_out_of_range", "DEBUG 11\n", {"@rc"}, 255,
                 {"        ERROR >>>>>>> DEBUG illegal value 11\n"}, {"key =", "ENDED"}},
        cli_case{"debug_error_after_debug", "DEBUG 2\nDEBUG -1\n", {"@rc"}, 255,
                 {"   Debuglevel set to 2\n", " illegal value -1\n", stop_lines}, {"key ="}},
        cli_case{"missing_value", "DEBUG 1\nPORT\n", {"@rc"}, 255,
                 {"ERROR >>>>>>> PORT illegal value \n", stop_lines}, {}},
        cli_case{"echo_follows_debug_level",
                 "PORT /dev/first\nDEBUG,1x\nPORT;/dev/second\nSHMNAME /nonexistent/key\n"
                 "debug 20\nIPNAME plc\nGENDB 1 2\n",
                 {"@rc"}, 1,
                 {"   Debuglevel set to 1\n", "   Serial Device Name set to /dev/second\n",
                  "   shared memory namefile set to /nonexistent/key\n", "get: "},
                 {"/dev/first", "ERROR"}},
        cli_case{"lines_echoed_above_7", "DEBUG 8\n  # note\nPORT /nonexistent/tty\n", {"@rc"}, 1,
                 {"  # note\nPORT /nonexistent/tty\n", "get: "}, {"DEBUG 8\n"}},
        cli_case{"no_segment_for_port", "PORT /nonexistent/tty\n", {"@rc"}, 1, {"get: "},
                 {"laenge der Struktur"}},
        cli_case{"no_server_behind_key_file", "SHMNAME RC\n", {"@rc"}, 1,
                 {"key = ", "get: "}, {"laenge der Struktur", "key = -1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes over the segment and rc-file of MonitorScreen under a suite name of its own. The test
// never calls start_monitor, so no terminal is involved.
class MonitorKill : public MonitorScreen {};

TEST_F(MonitorKill, SendsTheShutdownRequestWithoutAScreen)
{
    run_result r = run_program(kill_bin(), {rc_file}, 20000, dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("QX512-sermon called as  qx512_kill\n"), std::string::npos);
    // This line belongs to a successful attach: the cases above that find no segment require it to
    // be absent.
    EXPECT_NE(r.output.find("laenge der Struktur = 4206280\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nSende dem Server den Shutdown-Befehl"), std::string::npos);
    // Terminal control sequences begin with the escape character, so output without one shows that
    // no screen was set up.
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "a screen was opened";
    EXPECT_EQ(shm_load(seg()->snap.shutdown_req), 1);
}

// The segment is made from the full path of plant.rc, while the command gets only the bare name
// and the directory. Both name the same file, so both sides must arrive at the same key.
TEST(MonitorKillRc, KeyFromTheRcFileAsWrittenOnTheCommandLine)
{
    temp_dir dir;
    dir.write("plant.rc", "SHMNAME RC\n");
    made_segment segment(dir.file("plant.rc"));
    // Stops here if the segment could not be made, because the last check reads through seg().
    ASSERT_TRUE(segment.ok());
    run_result r = run_program(kill_bin(), {"plant.rc"}, 20000, dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(shm_load(segment.seg()->snap.shutdown_req), 1);
}

}  // namespace
