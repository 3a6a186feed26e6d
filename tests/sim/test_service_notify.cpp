// What a real server tells a service manager over NOTIFY_SOCKET: READY=1
// once clients may attach, its status, STOPPING=1 when its shutdown begins,
// and no READY=1 from a start that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim_client.h"

namespace {

// The service manager's end: a datagram socket in the test's directory.
class fake_manager {
public:
    explicit fake_manager(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~fake_manager()
    {
        unsetenv("NOTIFY_SOCKET");
        if (fd_ >= 0) close(fd_);
    }
    bool bound() const { return bound_; }
    // The next message, or "" when none came within timeout_ms.
    std::string next(int timeout_ms = 10000)
    {
        char buf[1024];
        std::string got;
        wait_until([&] {
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0) got.assign(buf, static_cast<size_t>(n));
            return n > 0;
        }, timeout_ms);
        return got;
    }
    // Messages up to and including the first one that starts with prefix.
    std::vector<std::string> until(const std::string& prefix)
    {
        std::vector<std::string> seen;
        for (int i = 0; i < 20; ++i) {
            std::string m = next();
            if (m.empty()) break;
            seen.push_back(m);
            if (m.rfind(prefix, 0) == 0) break;
        }
        return seen;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(ServiceNotify, ReadyWhenThePidIsPublishedStoppingAtShutdown)
{
    sim_server srv("");
    fake_manager manager(srv.dir.file("notify"));
    ASSERT_TRUE(manager.bound());
    ASSERT_TRUE(srv.proc.launch());
    EXPECT_EQ(manager.next(), "READY=1");
    ASSERT_TRUE(wait_until([&] { return attach_segment(srv.rc) != nullptr; }, 5000));
    shm_segment* s = attach_segment(srv.rc);
    // Ready means attachable: the pid is already in the header.
    EXPECT_EQ(shm_load(s->hdr.server_pid), srv.proc.pid());
    shmdt(s);
    EXPECT_EQ(manager.next(), "STATUS=up and ok, port /dev/ttyS1");

    kill(srv.proc.pid(), SIGINT);
    EXPECT_EQ(manager.next(), "STOPPING=1");
    EXPECT_EQ(manager.next(), "STATUS=shutdown initiated by signal");
    EXPECT_EQ(srv.proc.wait_exit(15000), 1);
}

TEST(ServiceNotify, FailedStartSendsItsReasonAndNoReady)
{
    temp_dir dir;
    std::string rc = write_sim_rc(dir.path(), "DELDBS\n");
    fake_manager manager(dir.file("notify"));
    ASSERT_TRUE(manager.bound());
    run_result r = run_program(sim_program(), {rc});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    std::vector<std::string> seen = manager.until("STATUS=");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "STATUS=[4] error in configuration file");
    for (const auto& m : seen) EXPECT_NE(m, "READY=1");
}

}  // namespace
