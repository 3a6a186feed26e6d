// Start-up, command line, rc-file checks and shutdown of the real server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "sim_client.h"

namespace {

// Runs the simulator as a separate process and checks what can be seen from outside: exit status,
// printed text, shared memory segment and lock file. The shutdown test keeps a server alive,
// attaches to its segment and follows the end of the server there before it looks at what is left
// over. The command line and rc-file tests let the program run to its end and judge the result
// alone, mostly from tables of cases. Exit status 1 covers both an orderly shutdown and a refused
// start, so the tests also look for the message that tells them apart.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

enum class stop_by { monitor, signal };

const char* stop_name(stop_by how) { return how == stop_by::monitor ? "monitor" : "sigint"; }
// Printed by name, not as raw bytes, in the test list.
void PrintTo(stop_by how, std::ostream* os) { *os << stop_name(how); }

// Holds no state of its own; the parameter picks the way the server is told to stop, and both ways
// must lead to the same end state.
class SimShutdown : public testing::TestWithParam<stop_by> {};

TEST_P(SimShutdown, MarksEveryBlockAndRemovesSegmentAndLockFile)
{
    sim_server srv("");
    ASSERT_TRUE(srv.proc.start());
    // The test's own attachment keeps this memory readable after the server has removed the
    // segment, because System V memory lives until the last detach.
    shm_segment* s = srv.seg();
    ASSERT_GE(mbox_open(s, 77), 0);
    // Proves the lock file exists while the server runs; otherwise its absence at the end would
    // show nothing.
    ASSERT_EQ(access(srv.proc.lock_file().c_str(), F_OK), 0);

    if (GetParam() == stop_by::monitor) shm_store(s->snap.shutdown_req, 1);
    else kill(srv.proc.pid(), SIGINT);

    // The checks below read once without waiting, so they rely on the pid and the block marks
    // being in place by the time com_ret shows RET_SHUTDOWN.
    ASSERT_TRUE(wait_until([&] { return shm_load(s->hdr.com_ret) == RET_SHUTDOWN; }, 2000));
    EXPECT_EQ(shm_load(s->hdr.server_pid), 0);
    // Just one block was opened above, but the free ones must carry the marks too.
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        EXPECT_EQ(shm_load(auftr_block_at(s, i)->command), CMD_SHUTDOWN);
        EXPECT_EQ(shm_load(auftr_block_at(s, i)->retval), RET_SHUTDOWN);
    }
    // Wait for the process to end before looking for the segment and the lock file, since they may
    // still exist while it is shutting down.
    EXPECT_EQ(srv.proc.wait_exit(10000), 1);
    EXPECT_FALSE(segment_exists(srv.rc));
    EXPECT_NE(access(srv.proc.lock_file().c_str(), F_OK), 0);
    EXPECT_TRUE(contains(srv.proc.output(), GetParam() == stop_by::monitor ? "got shutdown-command from sermon"
                                                                           : "shutdown initiated by signal"));
}

INSTANTIATE_TEST_SUITE_P(Both, SimShutdown, testing::Values(stop_by::monitor, stop_by::signal),
                         [](const auto& info) { return stop_name(info.param); });

// One run of the program: every entry of texts must occur somewhere in its output, in any order.
struct command_case {
    const char* what;
    std::vector<std::string> args;  // "RC" stands for a valid rc-file, "MISSING" for a missing one
    int status;
    std::vector<std::string> texts;
};

TEST(SimCommandLine, ExitStatusesAndMessages)
{
    temp_dir dir;
    std::string rc = write_sim_rc(dir.path(), "DEBUG 1\n");
    std::string missing = dir.file("none.rc");
    // This rc-file can be read, but the key file it names does not exist, so the start fails
    // later, at ftok, and not at the rc-file check.
    std::string bad_key = dir.write("badkey.rc", "SHMNAME " + dir.file("no_such_key") + "\n");
    const std::string wrong = " [1] wrong commandline parameters, server aborted";
    // Status 255 stands for wrong options as well as for a completed -v, so the texts have to tell
    // these apart; a missing rc-file or key file gives 1.
    const command_case cases[] = {
        {"no argument", {}, 255, {"*  qxx_sim       64Bit V 5.1.5 vom 16.01.2023     *", wrong, "SERVER_NAME -v"}},
        {"unknown option", {"-x", "RC"}, 255, {wrong}},
        {"unknown option after good ones", {"RC", "-lo", "-x"}, 255, {wrong}},
        {"information", {"-v", "RC"}, 255,
         {"\nUSAGE:\nSERVER_NAME <rc-file>    to start the server\n",
          "SERVER_NAME -lo          also write to stdout\n\nThis server:\n"
          "qxx_sim       for 64Bit Intel or AMD systems\n\nVersion V 5.1.5 compiled at 16.01.2023\n\n"
          "Capabilities of this server:\nMaximum count of parallel jobs (Auftraege): 64\n"
          "\nCapabilities of the client library of this compilation:\n",
          "Maximum count of jobs (Auftraege) on each server: 32\n\n\n", "Debuglevel"}},
        {"information, missing rc-file", {"-v", "MISSING"}, 1, {" [3] file \"MISSING\" not found"}},
        {"missing rc-file", {"MISSING"}, 1, {" [3] file \"MISSING\" not found"}},
        {"key file missing", {bad_key}, 1,
         {" [5] trying to open shared memory ...", "   name file is \"" + dir.file("no_such_key") + "\" key is 'A'",
          "[6] invalid ftok: probably no existing SHMNAME file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        for (auto a : c.args) args.push_back(a == "RC" ? rc : a == "MISSING" ? missing : a);
        run_result r = run_program(sim_program(), args);
        EXPECT_EQ(r.exit_status, c.status) << r.output;
        for (auto t : c.texts) {
            // The real path is known only at run time. t is a copy, so the table stays as it is; 7
            // is the length of the word MISSING.
            if (t.find("MISSING") != std::string::npos) t.replace(t.find("MISSING"), 7, missing);
            EXPECT_TRUE(contains(r.output, t)) << t << "\n---\n" << r.output;
        }
        EXPECT_FALSE(segment_exists(rc));
        EXPECT_NE(access(lock_path_for(rc).c_str(), F_OK), 0);
    }
    // The shipped example is a good rc-file.
    run_result ex = run_program(sim_program(), {"-v", std::string(QX_SOURCE_DIR) + "/examples/sim.rc"});
    // 255 is how -v ends after a good rc-file; a refused one would give 1.
    EXPECT_EQ(ex.exit_status, 255);
    EXPECT_TRUE(contains(ex.output, "GENDB CPU 0 DB 10 SIZE 2048  DB  created")) << ex.output;
    EXPECT_FALSE(contains(ex.output, "ERROR")) << ex.output;

    // Only options: the default rc-file of the working directory.
    run_result r = run_program(sim_program(), {"-lo"}, 20000, dir.path());
    // The default name is relative, so running in the temp directory keeps a qx512.rc lying
    // elsewhere from changing the result.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.output, " [3] file \"./qx512.rc\" not found")) << r.output;
}

// A link planted where the log file should be: the server's log stays on
// standard output and the link's target is not touched.
TEST(SimCommandLine, LogFileThatIsALinkIsRefused)
{
    temp_dir dir;
    const std::string rc = write_sim_rc(dir.path(), "");
    const std::string target = dir.write("passwd", "root:x:0:0\n");
    const std::string log = dir.file("sim.log");
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    // With -v the program ends by itself, after it has dealt with the log file and read the
    // rc-file.
    run_result r = run_program(sim_program(), {"-l", log, "-v", rc});
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_TRUE(contains(r.output, "unable to open the logfile, return to 'stdout'")) << r.output;
    EXPECT_TRUE(contains(r.output, "\"" + log + "\" is a symbolic link")) << r.output;
    // This line is logged after the refusal, so finding it here shows that logging went on to
    // standard output.
    EXPECT_TRUE(contains(r.output, " [2] reading configuration file")) << r.output;
    // Comparing the whole content catches a truncated target as well as an appended one.
    EXPECT_EQ(read_file(target), "root:x:0:0\n");
}

TEST(SimCommandLine, RcFileThatCannotBeOpenedForWriting)
{
    temp_dir dir;
    std::string rc = dir.write("ro.rc", "DEBUG 0\n");
    if (geteuid() == 0) {
        // Root passes file modes; a read-only sysfs attribute refuses even root.
        rc = "/sys/devices/system/cpu/online";
        // Mode r+ asks for reading and writing but neither creates nor truncates, so the probe
        // leaves the file as it was.
        FILE* f = std::fopen(rc.c_str(), "r+");
        if (f) {
            std::fclose(f);
            GTEST_SKIP() << "no file here that root cannot open for writing";
        }
    } else {
        // Reading stays allowed, so only the missing write permission can cause the refusal.
        chmod(rc.c_str(), 0444);
    }
    run_result r = run_program(sim_program(), {rc});
    EXPECT_EQ(r.exit_status, 1);
    // Message number [3] is also used for a missing file; the words "exists but" make the
    // difference.
    EXPECT_TRUE(contains(r.output, " [3] file \"" + rc + "\" exists but")) << r.output;
    EXPECT_TRUE(contains(r.output, "   no permissions to read and write")) << r.output;
}

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores.
struct rc_case {
    const char* name;
    const char* body;
    int status;  // 255: good (-v ends there), 1: refused
    const char* text;
};

void PrintTo(const rc_case& c, std::ostream* os) { *os << c.name; }

class SimRcFile : public testing::TestWithParam<rc_case> {};

TEST_P(SimRcFile, KeywordsOfTheSimulator)
{
    temp_dir dir;
    std::string rc = write_sim_rc(dir.path(), std::string("DEBUG 1\n") + GetParam().body);
    // -v reads the whole rc-file and then ends, so good files can be checked without a server left
    // running.
    run_result r = run_program(sim_program(), {"-v", rc});
    EXPECT_EQ(r.exit_status, GetParam().status) << r.output;
    EXPECT_TRUE(contains(r.output, GetParam().text)) << r.output;
    // A refused file must give the general error line in addition to the specific text of its
    // case.
    if (GetParam().status == 1) {
        EXPECT_TRUE(contains(r.output, "[4] error in configuration file")) << r.output;
    }
}

// Limits are probed just outside: CPU 16, DB 60999 and SIZE 65536 are refused. An odd size such as
// 101 is accepted and echoed as written. BAUD 115200 only draws a message and still ends with 255,
// and a SIMBLOCK without END is accepted.
INSTANTIATE_TEST_SUITE_P(
    Lines, SimRcFile,
    testing::Values(rc_case{"gendb", "SIMBLOCK\nGENDB CPU 0 DB 7 SIZE 101\nEND\n", 255, "GENDB CPU 0 DB 7 SIZE 101  DB  created"},
                    rc_case{"deldbs", "SIMBLOCK x y\nDELDBS\nEND\n", 255, "QX*_SIM  all DBs  deleted"},
                    rc_case{"simblock", "SIMBLOCK\n", 255, "   BEGIN of definition for QX*_SIM"},
                    rc_case{"baud_115200", "BAUD 115200\n", 255, "  Value ignored, set to 9600 Baud\n"},
                    rc_case{"tcp_keywords_skipped", "IPNAME 1.2.3.4\nIPBLOCK 3 BEGIN\nRESTRICTED_ACCESS\nEND\n", 255, "Debuglevel"},
                    rc_case{"gendb_outside", "GENDB CPU 0 DB 7 SIZE 10\n", 1, "defined outside a SIMBLOCK"},
                    rc_case{"deldbs_outside", "DELDBS\n", 1, "defined outside a SIMBLOCK"},
                    rc_case{"cpu_range", "SIMBLOCK\nGENDB CPU 16 DB 7 SIZE 10\n", 1, "CPU number out of range"},
                    rc_case{"db_range", "SIMBLOCK\nGENDB CPU 0 DB 60999 SIZE 10\n", 1, "DB number out of range"},
                    rc_case{"size_too_big", "SIMBLOCK\nGENDB CPU 0 DB 7 SIZE 65536\n", 1, "DBSIZE out of range"},
                    rc_case{"size_negative", "SIMBLOCK\nGENDB CPU 0 DB 7 SIZE -2\n", 1, "DBSIZE out of range"},
                    rc_case{"no_cpu_word", "SIMBLOCK\nGENDB CP 0 DB 7 SIZE 10\n", 1, "keyword CPU"},
                    rc_case{"no_db_word", "SIMBLOCK\nGENDB CPU 0 D 7 SIZE 10\n", 1, "keyword DB"},
                    rc_case{"no_size_word", "SIMBLOCK\nGENDB CPU 0 DB 7\n", 1, "keyword SIZE"},
                    rc_case{"end_alone", "END\n", 1, "without a leading BEGIN"},
                    rc_case{"access_unrestricted", "ACCESS RW DB 5\n", 1, "ACCESS defined without a leading"},
                    rc_case{"unknown_keyword", "FOO 1\n", 1, ">FOO 1<"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
