// qx511_server's start and end: the CPU detection, the fixed line
// settings whatever the rc-file says, and the port given back at the end.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "as511_fixture.h"

namespace {

// Emulator options and the log line they have to produce in the server's output.
struct start_case {
    const char* name;
    std::vector<std::string> args;
    const char* line;
};

void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }

class As511Start : public As511Test, public ::testing::WithParamInterface<start_case> {};

TEST_P(As511Start, LogsTheCpuCodeOrThatItCannot)
{
    ASSERT_NO_FATAL_FAILURE(start(GetParam().args));
    const std::string out = server_->output();
    EXPECT_NE(out.find(GetParam().line), std::string::npos) << out;
    // Expected in each case, the bad answer included: a CPU code that cannot be detected does not
    // stop the start.
    EXPECT_NE(out.find(" [14] is up and ok ....\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cpu, As511Start,
    ::testing::Values(start_case{"cpu7", {"--cpu", "7"}, " [13a] S5 CPU Code is 7\n"},
                      start_case{"cpu5", {"--cpu", "5"}, " [13a] S5 CPU Code is 5\n"},
                      start_case{"bad_answer", {"--bad-system"}, "[13b] cannot detect S5 CPU Code\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class As511LineSettings : public As511Test {};

TEST_F(As511LineSettings, Always9600EvenAndGivenBackAtTheEnd)
{
    // The rc lines ask for another speed, no parity and flow control, so the checks below can only
    // pass if the server overrides all three.
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:100:0x2000"}, "BAUD 19200\nPARITY NONE\nFLOW ON\n"));
    // A second descriptor on the server's terminal. It is kept open past the server's end so that
    // the restored settings can still be read through it; O_NOCTTY keeps the terminal from
    // becoming the test's controlling one.
    const int fd = open(plc_->port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    // Compared for equality, so no other input flag may be set, such as XON/XOFF or a translation
    // of CR, which would alter binary data. PARMRK marks a byte with a parity error in the input
    // stream.
    EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(INPCK | PARMRK));
    // A pty drops the parity bits of what it is given; the server's echo of
    // the control flags it applied shows them.
    const std::string out = server_->output();
    const std::string echo = " New c_cflag is ";
    const size_t at = out.find(echo);
    ASSERT_NE(at, std::string::npos) << out;
    // The flags are printed in hex, and stoul stops by itself at the first character that is not a
    // hex digit.
    const tcflag_t applied = static_cast<tcflag_t>(std::stoul(out.substr(at + echo.size()), nullptr, 16));
    EXPECT_EQ(applied & CBAUD, static_cast<tcflag_t>(B9600));
    // PARENB without PARODD means even parity.
    EXPECT_EQ(applied & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));
    EXPECT_EQ(applied & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(applied & (CRTSCTS | CSTOPB), 0u);
    EXPECT_NE(out.find("[13a] S5 CPU Code is 7"), std::string::npos) << out;

    const unsigned char h = open_handle();
    uint8_t data[4] = {};
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 2, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    // The server has to end here, before the settings are read again. TearDown calls stop_server
    // once more later.
    stop_server();
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // before_ was taken in start, after the emulator created the terminal and before the server
    // opened it.
    EXPECT_EQ(t.c_iflag, before_.c_iflag);
    EXPECT_EQ(t.c_cflag, before_.c_cflag);
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before_));
    close(fd);
}

TEST(As511Rc, BadBaudIsStillAConfigurationError)
{
    temp_dir dir;
    // The port names a file that was never created, and still the configuration error is reported:
    // the speed is checked before the device is opened. The 19200 of the test above is accepted,
    // though not applied.
    const std::string rc = dir.write("bad.rc", "SHMNAME RC\nPORT " + dir.file("tty") + "\nBAUD 300\n");
    const run_result r = run_program(std::string(QX_BIN_DIR) + "/qx511_server", {rc}, 20000);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("[4] error in configuration file"), std::string::npos) << r.output;
}

TEST(As511Rc, DeviceThatCannotBeOpened)
{
    temp_dir dir;
    // The configuration itself is valid here, so the start gets past message [4] and fails with
    // [11] at the port.
    const std::string rc = dir.write("bad.rc", "SHMNAME RC\nPORT " + dir.file("no-such-tty") + "\n");
    const run_result r = run_program(std::string(QX_BIN_DIR) + "/qx511_server", {rc}, 20000);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("Cannot open this device."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[11] error on initializing the communication port"), std::string::npos);
}

}  // namespace
