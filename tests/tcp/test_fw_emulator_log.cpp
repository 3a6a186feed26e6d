// The fetch/write emulator formats its hex dumps for a log only: a run
// without --log serves a large write without formatting one byte of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fetch_write_emulator.h"
#include "fetch_write_telegram.h"
#include "printed_name.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

// Runs the emulator's main function on a thread of the test process, sends it one write telegram
// over loopback and compares its count of formatted bytes with the value of the case. The port
// file tells when the emulator listens, the stop call lets the main function return, and the exit
// status and the counter are read only after the join. The two cases differ in nothing but the
// --log argument.
struct log_case {
    const char* name;
    bool with_log;
    size_t shown;  // bytes formatted for one 4096-byte write: header and data
};
void PrintTo(const log_case& c, std::ostream* os) { *os << c.name; }

class FetchWriteEmulatorLog : public testing::TestWithParam<log_case> {};

int connect_to(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_P(FetchWriteEmulatorLog, FormatsOnlyWhatTheLogShows)
{
    temp_dir dir;
    const std::string port_file = dir.file("port");
    std::vector<std::string> args = {"qx_plc_emulator", "--port-file", port_file};
    if (GetParam().with_log) args.insert(args.end(), {"--log", dir.file("log")});
    // The pointers lead into the strings of args, so args must stay unchanged while the thread
    // runs.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = -1;
    std::thread run([&] { status = fetch_write_emulator_main(static_cast<int>(args.size()), argv.data()); });

    int port = 0;
    // atoi gives 0 for text without a number, so an empty port file counts as not listening yet.
    const bool listening = wait_until([&] { return (port = std::atoi(read_file(port_file).c_str())) > 0; }, 10000);
    bool acknowledged = false;
    if (listening) {
        std::vector<uint8_t> tel(fw_header_size + 4096, 0x5A);
        // The header overwrites the first bytes of the buffer; the length of 2048 words matches
        // the 4096 data bytes behind it.
        fw_build_request(tel.data(), fw_request{fw_op_write, fw_org_db, 1, 0, 2048});
        const int fd = connect_to(port);
        uint8_t ack[fw_header_size];
        size_t got = 0;
        if (fd >= 0 && send(fd, tel.data(), tel.size(), 0) == static_cast<ssize_t>(tel.size())) {
            // TCP may deliver the acknowledgement in pieces, so the loop collects them until it is
            // complete.
            for (int k = 0; k < 100 && got < sizeof ack; ++k) {
                const ssize_t n = recv(fd, ack + got, sizeof ack - got, 0);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
        }
        acknowledged = got == sizeof ack && ack[5] == fw_op_write_ack && ack[8] == 0;
        if (fd >= 0) close(fd);
    }
    // Stop and join come before the first ASSERT: that one returns on failure, and destroying a
    // thread not yet joined would terminate the program.
    fetch_write_emulator_stop();
    run.join();
    ASSERT_TRUE(listening);
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fetch_write_emulator_bytes_shown(), GetParam().shown);
}

const log_case log_cases[] = {
    {"without_log", false, 0},
    {"with_log", true, fw_header_size + 4096},
};

INSTANTIATE_TEST_SUITE_P(Runs, FetchWriteEmulatorLog, testing::ValuesIn(log_cases), printed_name{});

}  // namespace
