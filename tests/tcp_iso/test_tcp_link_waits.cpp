// How often qxtcp_server wakes while its PLCs cannot be reached: each
// connection sleeps until its own deadline (the retry pause, the end of a
// connect). The server runs in this binary's private network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_test.h"
#include "netns.h"
#include "process_cpu.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

sockaddr_in loopback(const char* ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Listeners on port and port + 1 whose backlog is full: a connect's SYN
// gets no answer, as from a PLC that is switched off behind a router.
class silent_plc {
public:
    explicit silent_plc(const char* ip)
    {
        for (int tries = 0; tries < 50 && !ready_; ++tries) {
            close_all();
            const int w = listener(ip, 0);
            const int p = w >= 0 ? bound_port(w) : -1;
            const int f = p > 0 && p < 65535 ? listener(ip, p + 1) : -1;
            if (w < 0 || f < 0) continue;
            port_ = p;
            fds_ = {w, f};
            // backlog 0 holds one connection; the one after it hangs.
            ready_ = fill(ip, p) && fill(ip, p + 1);
        }
    }
    ~silent_plc() { close_all(); }
    bool ready() const { return ready_; }
    int port() const { return port_; }

private:
    static int listener(const char* ip, int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopback(ip, port);
        if (fd < 0) return -1;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, 0) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    static int bound_port(int fd)
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    bool fill(const char* ip, int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopback(ip, port);
        if (fd < 0) return false;
        fds_.push_back(fd);
        return connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    void close_all()
    {
        for (int fd : fds_) close(fd);
        fds_.clear();
    }

    std::vector<int> fds_;
    int port_ = 0;
    bool ready_ = false;
};

std::string plc_block(int cpu, const std::string& name, const std::string& kind_lines)
{
    return "IPBLOCK " + std::to_string(cpu) + " BEGIN\nPLC_NAME " + name + "\n" + kind_lines + "END\n";
}

std::string native(int port, const std::string& extra = "")
{
    return "SIMATIC_TYPE S5\nLINK_TYPE TCP\nMODE FETCH_WRITE\nREMOTE_PORT " + std::to_string(port) + "\n" + extra;
}

// Wake-ups of pid in a window of at least ms of the wall clock; the
// window's length in ms through elapsed.
int64_t wakeups_over(pid_t pid, int64_t ms, int64_t* elapsed)
{
    const int64_t before = process_wakeups(pid);
    const int64_t t0 = wall_ms();
    wait_until([&] { return wall_ms() - t0 >= ms; }, static_cast<int>(ms) + 10000);
    const int64_t after = process_wakeups(pid);
    *elapsed = wall_ms() - t0;
    return before < 0 || after < 0 ? -1 : after - before;
}

TEST(TcpLinkWaits, UnreachablePlcsLetTheServerSleep)
{
    SKIP_WITHOUT_NETNS();
    silent_plc silent("127.0.0.3");
    ASSERT_TRUE(silent.ready());
    temp_dir dir;
    // Refused, no route, no answer to the SYN, and an S7 link refused.
    const std::string rc = "SHMNAME RC\n" + plc_block(0, "127.0.0.1", native(2000)) +
                           plc_block(1, "10.1.2.3",
                                     "SIMATIC_TYPE S7\nMODE FETCH_WRITE\nLINK_TYPE RFC1006\n"
                                     "REMOTE_TSAP_WRITE TCPWRITE\nREMOTE_TSAP_FETCH TCPFETCH\n") +
                           plc_block(2, "127.0.0.3", native(silent.port())) +
                           plc_block(4, "127.0.0.4",
                                     "SIMATIC_TYPE S7\nMODE FETCH_WRITE\nLINK_TYPE S7-COM\n"
                                     "LOCAL_S7_TSAP 01 00\nREMOTE_S7_TSAP 03 02\n");
    auto server = server_on_rc(dir, "qxtcp_server", "tcp.rc", rc, "tcp.out");
    ASSERT_TRUE(server->start());
    int64_t elapsed = 0;
    const int64_t wakeups = wakeups_over(server->pid(), 4000, &elapsed);
    ASSERT_GE(wakeups, 0);
    // At most 20 a second; an idle pass waits up to 100 ms.
    EXPECT_LE(wakeups * 1000, 20 * elapsed) << wakeups << " wake-ups in " << elapsed << " ms";
    EXPECT_EQ(server->stop(), 1);  // the status of a stop by signal
}

}  // namespace
