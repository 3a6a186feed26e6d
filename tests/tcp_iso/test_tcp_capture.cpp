// What qxtcp_server and the PLC say on an S7-COM link, as an independent
// protocol decoder sees it: tshark captures port 102 on the namespace's
// loopback; every frame must decode as TPKT/COTP/S7comm, none malformed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "iso_fixture.h"
#include "result_codes.h"

namespace {

using TcpCapture = IsoTest;

// Returns the child's pid, or -1 if fork failed. The caller has to stop and reap the child.
pid_t start_capture(const std::string& pcap, const std::string& log)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            // Both output streams go to the log, where the test looks for tshark's start message.
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execlp("tshark", "tshark", "-i", "lo", "-f", "tcp port 102", "-w", pcap.c_str(), "-q",
               static_cast<char*>(nullptr));
        // Reached only if tshark could not be started; _exit keeps the child from running the test
        // program's exit handlers.
        _exit(127);
    }
    return pid;
}

TEST_F(TcpCapture, EveryFrameDecodesAsS7commAndNoneIsMalformed)
{
    if (run_program("/bin/sh", {"-c", "command -v tshark"}, 5000).exit_status != 0)
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    const std::string pcap = dir.file("s7.pcap"), log = dir.file("tshark.log");
    const pid_t cap = start_capture(pcap, log);
    ASSERT_GT(cap, 0);
    // The link may start only once the capture runs, or the connection request would be missing
    // from the count below.
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("Capture started") != std::string::npos; }, 15000))
        << read_file(log);
    // A PDU of 240 leaves 222 data bytes per job, so 1000 bytes take five: four of 222 and one of
    // 112.
    start_link(true, {"--pdu-max", "240"});
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    std::vector<unsigned char> buf(1000, 0x5A);
    EXPECT_EQ(qx7m_write(0, h, buf.data(), 'D', 10, 0, 1000, 0, 10), RET_WRITE_DONE);
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 1000, 0, 10), RET_FETCH_DONE);
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 99, 0, 10, 0, 10), RET_NO_SUCH_DB);
    stop_link();
    kill(cap, SIGINT);
    int status = 0;
    // tshark must have ended before its capture file is read; waitpid also reaps it.
    EXPECT_TRUE(wait_until([&] { return waitpid(cap, &status, WNOHANG) == cap; }, 15000));

    const run_result frames = run_program("/usr/bin/env", {"tshark", "-r", pcap, "-Y", "tpkt", "-T", "fields", "-e", "frame.protocols"}, 30000);
    ASSERT_EQ(frames.exit_status, 0) << frames.output;
    std::istringstream in(frames.output);
    int tpkt = 0, s7 = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("tpkt") == std::string::npos) continue;
        ++tpkt;
        if (line.find("cotp") == std::string::npos) ADD_FAILURE() << "no COTP: " << line;
        if (line.find("s7comm") != std::string::npos) ++s7;
    }
    // CR, CC, setup and its answer, 5 writes and 5 reads of 222 bytes at most, one refused read.
    EXPECT_GE(tpkt, 2 + 2 + 2 * (5 + 5 + 1)) << frames.output;
    // CR and CC carry no S7comm, so 24 of the 26 frames remain. Both counts are lower bounds, so
    // extra frames do no harm.
    EXPECT_GE(s7, 2 + 2 * (5 + 5 + 1)) << frames.output;
    const run_result bad = run_program("/usr/bin/env", {"tshark", "-r", pcap, "-Y", "_ws.malformed || _ws.expert.severity >= error"}, 30000);
    EXPECT_EQ(bad.exit_status, 0);
    EXPECT_EQ(bad.output.find("102"), std::string::npos) << bad.output;
}

}  // namespace
