// qx_plcemu as the README shows it: every mode's usage, every mode started
// and saying where it is, the walk-through of the fetch/write PLC with
// qxtcp_server on the example rc-file and qxcli reading and writing, and
// the RK 512 PLC on its pseudo-terminal under qx512_server. Both PLCs hold
// only the DB named on their command line.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "segment_layout.h"
#include "server_process.h"
#include "temp_dir.h"
#include "printed_name.h"

namespace {

const std::string plcemu = std::string(QX_BIN_DIR) + "/qx_plcemu";

// qx_plcemu in the background, its output in a file; stopped with SIGTERM.
class emulator {
public:
    // args is taken by value because the program path is put in front as argv[0], and the child's
    // argv points into these strings.
    emulator(const temp_dir& dir, std::vector<std::string> args) : out_(dir.file("plcemu.out"))
    {
        args.insert(args.begin(), plcemu);
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            // Standard output and error share one file, so wait_for and the failure messages see
            // usage errors as well as the normal lines.
            if (fd >= 0) dup2(fd, 1), dup2(fd, 2);
            if (in >= 0) dup2(in, 0);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            // execv finds the end of the argument list by this null pointer.
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit ends the child without running the exit
            // handlers or flushing the stdio buffers it inherited from the test program.
            _exit(127);
        }
    }
    ~emulator()
    {
        // A failed fork leaves -1 here, and kill(-1, ...) would signal every process the user may
        // signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        // The condition reaps the child itself when it has ended. After 5 s without an end,
        // SIGKILL follows, and the blocking waitpid then keeps it from remaining a zombie.
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5000)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    std::string output() const { return read_file(out_); }
    // Waits (bounded) for output that matches re; its first group, or "".
    std::string wait_for(const std::string& re) const
    {
        std::smatch m;
        const std::regex pattern(re);
        // Kept outside the lambda because m holds iterators into this string: a temporary would be
        // gone when the group is read.
        std::string text;
        wait_until([&] { return std::regex_search(text = output(), m, pattern); }, 10000);
        // A timeout leaves m without matches and gives "". A pattern without a group gives "" even
        // when it matched, so callers need one pair of parentheses.
        return m.size() > 1 ? m[1].str() : "";
    }

private:
    std::string out_;
    int pid_ = -1;
};

struct help_case {
    const char* mode;
    const char* first_line;  // how the usage text begins
    const char* option;      // an option it must name
};

// GoogleTest finds this by its name and prints the mode in messages instead of the raw bytes of
// the struct.
void PrintTo(const help_case& c, std::ostream* os) { *os << c.mode; }

class PlcemuHelp : public ::testing::TestWithParam<help_case> {};

TEST_P(PlcemuHelp, EveryModeHasItsUsageOnStandardOutput)
{
    const help_case& c = GetParam();
    // --help stands behind another option on purpose: it must still print the usage and exit with
    // 0 rather than start the emulator.
    const run_result r = run_program(plcemu, {c.mode, "--db", "1:2", "--help"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // scanning the rest.
    EXPECT_EQ(r.output.rfind(c.first_line, 0), 0u) << r.output;
    EXPECT_NE(r.output.find(c.option), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PlcemuHelp,
    ::testing::Values(help_case{"fetch-write", "usage: qx_plcemu fetch-write ", "--db N:SIZE "},
                      help_case{"rfc1006", "usage: qx_plcemu rfc1006|s7 ", "--db N:SIZE "},
                      help_case{"s7", "usage: qx_plcemu rfc1006|s7 ", "--db N:SIZE "},
                      help_case{"rk512", "usage: qx_plcemu rk512 ", "--link PATH "},
                      help_case{"as511", "usage: qx_plcemu as511 ", "--db N:WORDS"}), printed_name());

TEST(Plcemu, NoModeOrAnUnknownOneIsAUsageError)
{
    // Exit status 2 stands for a wrong command line, and 0 for help that was asked for.
    run_result r = run_program(plcemu, {});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.output.find("usage: qx_plcemu fetch-write|rfc1006|s7|rk512|as511"), std::string::npos) << r.output;
    r = run_program(plcemu, {"profibus"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.output.find("qx_plcemu: unknown mode profibus"), std::string::npos) << r.output;
    r = run_program(plcemu, {"--help"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("  as511 "), std::string::npos) << r.output;
    // The mode is valid here and the DB definition is not: fetch-write refuses DB number 256, and
    // rk512 below refuses a size of 0.
    r = run_program(plcemu, {"fetch-write", "--db", "256:10"});
    EXPECT_EQ(r.exit_status, 2) << r.output;
    r = run_program(plcemu, {"rk512", "--db", "10:0"});
    EXPECT_EQ(r.exit_status, 2) << r.output;
}

TEST(Plcemu, NetworkModesReportTheirFreePort)
{
    for (const char* mode : {"fetch-write", "rfc1006", "s7"}) {
        SCOPED_TRACE(mode);
        // Declared before plc, so the emulator is stopped before the directory with its output
        // file goes away. The other tests keep the same order.
        temp_dir dir;
        // Port 0 lets the system choose, and the emulator has to report the number it got.
        emulator plc(dir, {mode, "--address", "127.0.0.2", "--port", "0", "--db", "10:64"});
        // The modes word this line differently, so either "PORT n" or "ready n" is accepted.
        const std::string port = plc.wait_for("(?:PORT|ready) ([0-9]+)\n");
        // If no line came, port is empty and atoi yields 0, which fails here.
        EXPECT_GT(std::atoi(port.c_str()), 0) << plc.output();
    }
}

TEST(Plcemu, SerialModesNameTheirPseudoTerminal)
{
    temp_dir dir;
    const std::string link = dir.file("plc");
    {
        // The inner block ends this emulator before the as511 one starts.
        emulator rk512(dir, {"rk512", "--link", link, "--db", "10:64"});
        const std::string slave = rk512.wait_for("^(/dev/pts/[0-9]+)\n");
        ASSERT_FALSE(slave.empty()) << rk512.output();
        char target[64] = {};
        // readlink writes no terminator. The zeroed array and the size less one guarantee that
        // target is a proper string.
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(slave, target);
    }
    emulator as511(dir, {"as511", "--db", "10:32"});
    // Here the pattern also requires "ready" on the line straight after the device name.
    const std::string slave = as511.wait_for("^(/dev/pts/[0-9]+)\nready\n");
    ASSERT_FALSE(slave.empty()) << as511.output();
    struct stat st {};
    EXPECT_EQ(stat(slave.c_str(), &st), 0);
    // The slave side of a pseudo-terminal is a character device, which rules out an ordinary file
    // of that name.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The example rc-file with the emulator's port instead of its 2000.
std::string example_rc_for(const temp_dir& dir, const std::string& port)
{
    std::string rc = read_file(std::string(QX_SOURCE_DIR) + "/examples/plcemu_tcp.rc");
    const std::string fixed = "REMOTE_PORT 2000";
    const size_t at = rc.find(fixed);
    // The fatal ASSERT forms compile only in functions returning void, hence EXPECT plus the if.
    // Without the if, replace would throw for npos.
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) rc.replace(at, fixed.size(), "REMOTE_PORT " + port);
    return dir.write("plcemu_tcp.rc", rc);
}

TEST(Plcemu, WalkThroughWithQxtcpServerAndQxcli)
{
    temp_dir dir;
    emulator plc(dir, {"fetch-write", "--address", "127.0.0.2", "--port", "0", "--db", "10:64"});
    const std::string port = plc.wait_for("PORT ([0-9]+)\n");
    ASSERT_FALSE(port.empty()) << plc.output();
    const std::string rc = example_rc_for(dir, port);

    server_process server(std::string(QX_BIN_DIR) + "/qxtcp_server", {rc}, rc, dir.file("server.out"));
    ASSERT_TRUE(server.start()) << server.output();
    // Fetch and write use separate connections, and both must report 100 in the first link status
    // entry before a job is sent. shm_load is used because the server process changes these fields
    // while the test polls them.
    ASSERT_TRUE(wait_until(
        [&] {
            const link_status_entry& e = server.segment()->hdr.link_status[0];
            return shm_load(e.write_conn_state) == 100 && shm_load(e.fetch_conn_state) == 100;
        },
        10000))
        << server.output();

    const std::string qxcli = std::string(QX_BIN_DIR) + "/qxcli";
    // Each job with a margin for a loaded machine (the default is 5 s).
    const auto qxcli_run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--timeout", "20"});
        // The outer limit of 60 s is longer than the 20 s given to qxcli, so qxcli can report its
        // own timeout before it is cut off.
        return run_program(qxcli, args, 60000);
    };
    // DB 10 as it starts: byte i is (7 i + 10) & 0xFF.
    run_result r = qxcli_run({rc, "fetch", "DB", "10", "8", "4"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    // Byte 8 is 7 x 8 + 10 = 66 = 0x42, and each following byte is 7 more: 0x49, 0x50, 0x57.
    EXPECT_EQ(r.output, "42 49 50 57\n");
    r = qxcli_run({rc, "write", "DB", "10", "0", "0x1234", "0x5678"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    r = qxcli_run({rc, "fetch", "DB", "10", "0", "4", "--words"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.output, "0x1234 0x5678\n");
    // Only DB 10 of 64 bytes was named: beyond it and DB 11 the PLC refuses.
    for (const std::vector<std::string>& args : {std::vector<std::string>{rc, "fetch", "DB", "10", "62", "4"},
                                                  std::vector<std::string>{rc, "fetch", "DB", "11", "0", "2"}}) {
        // 62 + 4 = 66 exceeds the 64 bytes of DB 10, although the first two bytes asked for exist.
        // DB 11 does not exist at all.
        r = qxcli_run(args);
        EXPECT_EQ(r.exit_status, 1) << args[4] << " " << args[5] << ": " << r.output;
    }
    // A server ended by a signal exits with 1.
    EXPECT_EQ(server.stop(), 1) << server.output();
}

#ifdef QX_TEST_QX512_SERVER
TEST(Plcemu, Rk512PlcServesQx512ServerOnItsLink)
{
    temp_dir dir;
    const std::string link = dir.file("plc-tty");
    emulator plc(dir, {"rk512", "--link", link, "--db", "10:64"});
    // The server opens the link as its serial port, so the emulator must have announced its
    // terminal first.
    ASSERT_FALSE(plc.wait_for("^(/dev/pts/[0-9]+)\n").empty()) << plc.output();
    // SHMNAME RC makes the rc-file itself the shared memory key file; its path is also the third
    // argument of server_process.
    const std::string rc = dir.write("serial.rc", "SHMNAME RC\nPORT " + link + "\nBAUD 115200\n");
    server_process server(std::string(QX_BIN_DIR) + "/qx512_server", {rc}, rc, dir.file("server.out"));
    ASSERT_TRUE(server.start()) << server.output();

    const std::string qxcli = std::string(QX_BIN_DIR) + "/qxcli";
    const auto qxcli_run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--timeout", "20"});
        return run_program(qxcli, args, 60000);
    };
    // DB 10 of CPU 0 as it starts: byte i is (10 + 7 i) & 0xFF.
    run_result r = qxcli_run({rc, "fetch", "DB", "10", "0", "4"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    // 10, 17, 24 and 31 in hexadecimal.
    EXPECT_EQ(r.output, "0a 11 18 1f\n");
    // Two words at 60 fill bytes 60 to 63, the last four of the DB, so this also tests its upper
    // edge.
    r = qxcli_run({rc, "write", "DB", "10", "60", "0x0102", "0x0304"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    r = qxcli_run({rc, "fetch", "DB", "10", "60", "4"});
    // Read back as bytes, each word shows its high byte first: 0x0102 becomes 01 02.
    EXPECT_EQ(r.output, "01 02 03 04\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{rc, "fetch", "DB", "10", "62", "4"},
                                                  std::vector<std::string>{rc, "fetch", "DB", "11", "0", "2"}}) {
        r = qxcli_run(args);
        EXPECT_EQ(r.exit_status, 1) << args[4] << " " << args[5] << ": " << r.output;
    }
    EXPECT_EQ(server.stop(), 1) << server.output();
}
#endif

}  // namespace
