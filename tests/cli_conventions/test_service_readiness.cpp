// What qx_status and qx_mqtt tell a service manager over NOTIFY_SOCKET:
// READY=1 once they serve (qx_mqtt also while its broker is down),
// STOPPING=1 at an orderly end with status 0, and no READY=1 but a
// failing status from a start that cannot be made.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_notify_socket.h"
#include "printed_name.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

// A port on loopback that nothing listens on (taken and given back), or a
// listening socket that keeps one busy.
int loopback_socket(bool keep_listening, int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || (keep_listening && listen(fd, 1) != 0)) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    if (!keep_listening) {
        close(fd);
        return -1;
    }
    return fd;
}

// The rc-files of a tool that serves: qx_status on any free port, qx_mqtt
// with a broker port nothing listens on, both naming servers that do not run.
std::string serving_rc(const std::string& tool, const temp_dir& d)
{
    if (tool == "qx_status") return d.write("status.rc", "LISTEN 127.0.0.1 0\nSERVER /nonexistent/x.rc plant\n");
    int port = 0;
    loopback_socket(false, &port);
    const std::string tags = d.write("plant.tags", "name,cpu,address\na,0,DB1.DBW0\n");
    return d.write("plant.mqtt.rc", "BROKER 127.0.0.1 " + std::to_string(port) +
                                        "\nSERVER 0 /nonexistent/none.rc\nTAGS 0 " + tags + "\n");
}

int wait_exit(pid_t pid, int timeout_ms)
{
    int st = 0;
    if (!wait_until([&] { return waitpid(pid, &st, WNOHANG) == pid; }, timeout_ms)) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

class ServiceReadiness : public ::testing::TestWithParam<const char*> {
protected:
    std::string program() const { return std::string(QX_BIN_DIR) + "/" + GetParam(); }
};

TEST_P(ServiceReadiness, ReadyWhenServingStoppingAndStatusZeroAtTheEnd)
{
    temp_dir d;
    fake_notify_socket manager(d.file("notify"));
    ASSERT_TRUE(manager.bound());
    const std::string rc = serving_rc(GetParam(), d);
    const pid_t pid = start_program(program(), {rc}, d.file("out"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(manager.next(20000), "READY=1") << read_file(d.file("out"));
    kill(pid, SIGTERM);
    EXPECT_EQ(manager.next(20000), "STOPPING=1") << read_file(d.file("out"));
    EXPECT_EQ(wait_exit(pid, 20000), 0) << read_file(d.file("out"));
}

TEST_P(ServiceReadiness, ABadRcFileIsAFailedStartWithoutReady)
{
    temp_dir d;
    fake_notify_socket manager(d.file("notify"));
    ASSERT_TRUE(manager.bound());
    const std::string rc = d.write("bad.rc", "NOPE 1\n");
    const run_result r = run_program(program(), {rc});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_EQ(manager.next(0), "");
}

INSTANTIATE_TEST_SUITE_P(Tools, ServiceReadiness, ::testing::Values("qx_status", "qx_mqtt"),
                         printed_name());

TEST(StatusReadiness, ABusyPortIsAFailedStartWithoutReady)
{
    temp_dir d;
    int port = 0;
    const int busy = loopback_socket(true, &port);
    ASSERT_GE(busy, 0);
    fake_notify_socket manager(d.file("notify"));
    ASSERT_TRUE(manager.bound());
    const std::string rc =
        d.write("status.rc", "LISTEN 127.0.0.1 " + std::to_string(port) + "\nSERVER /nonexistent/x.rc\n");
    const run_result r = run_program(std::string(QX_BIN_DIR) + "/qx_status", {rc});
    close(busy);
    EXPECT_EQ(r.exit_status, 3) << r.output;
    EXPECT_NE(r.output.find("cannot listen on 127.0.0.1 port " + std::to_string(port)), std::string::npos)
        << r.output;
    EXPECT_EQ(manager.next(0), "");
}

}  // namespace
