// How often qxtcp_server wakes and asks the name server while its PLCs
// cannot be reached: each connection sleeps until its own deadline (the
// retry pause, the end of a connect), and a name that does not resolve
// waits the retry pause like a refused connect, logged once per change.
// The server runs in this binary's private network namespace; a name
// server of the test on 127.0.0.1 counts its lookups.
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

constexpr const char* lost_name = "plc.invalid";

sockaddr_in loopback(const char* ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// The name in a query's question, as dotted text.
std::string question_name(const uint8_t* q, size_t n)
{
    std::string name;
    for (size_t at = 12; at < n && q[at] != 0 && name.size() < 256;) {
        const size_t len = q[at];
        if (at + 1 + len > n) return "";
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(q + at + 1), len);
        at += 1 + len;
    }
    return name;
}

// A name server on 127.0.0.1:53 of the namespace: it counts the queries
// for lost_name and answers "no such name", or 127.0.0.1 once found().
class name_server {
public:
    name_server()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in a = loopback("127.0.0.1", 53);
        ready_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        if (ready_) thread_ = std::thread([this] { serve(); });
    }
    ~name_server()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ready() const { return ready_; }
    int queries() const { return queries_; }
    void found() { found_ = true; }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t q[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 12) continue;
            const bool ours = question_name(q, static_cast<size_t>(n)) == lost_name;
            if (ours) ++queries_;
            std::vector<uint8_t> r(q, q + n);
            r[2] = static_cast<uint8_t>(0x80 | (q[2] & 0x01));  // a response, recursion as asked
            r[3] = 0x80;                                       // recursion available, no error
            const bool type_a = q[n - 4] == 0 && q[n - 3] == 1;
            if (!ours || !found_) {
                r[3] |= 0x03;  // no such name
            } else if (type_a) {
                r[7] = 1;  // one answer: 127.0.0.1
                const uint8_t answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 127, 0, 0, 1};
                r.insert(r.end(), answer, answer + sizeof answer);
            }
            sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
        }
    }

    int fd_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> found_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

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

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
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
    // Refused, no route, no answer to the SYN, a name that does not
    // resolve (the namespace reaches no name server), and an S7 link refused.
    const std::string rc = "SHMNAME RC\n" + plc_block(0, "127.0.0.1", native(2000)) +
                           plc_block(1, "10.1.2.3",
                                     "SIMATIC_TYPE S7\nMODE FETCH_WRITE\nLINK_TYPE RFC1006\n"
                                     "REMOTE_TSAP_WRITE TCPWRITE\nREMOTE_TSAP_FETCH TCPFETCH\n") +
                           plc_block(2, "127.0.0.3", native(silent.port())) +
                           plc_block(3, lost_name, native(2000)) +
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

TEST(TcpLinkWaits, ANameThatDoesNotResolveWaitsTheRetryPause)
{
    SKIP_WITHOUT_NETNS();
    name_server names;
    ASSERT_TRUE(names.ready());
    temp_dir dir;
    const std::string resolv = dir.write("resolv.conf", "nameserver 127.0.0.1\n");
    const std::string rc = dir.write("tcp.rc", "SHMNAME RC\n" + plc_block(0, lost_name, native(2000, "LIFE_TEL 1\n")));
    // The server sees the test's name server in a mount namespace of its own.
    server_process server("/usr/bin/unshare",
                          {"--mount", "sh", "-c",
                           "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" \"$2\"", resolv,
                           std::string(QX_BIN_DIR) + "/qxtcp_server", rc},
                          rc, dir.file("tcp.out"));
    const int64_t t0 = wall_ms();
    ASSERT_TRUE(server.start());
    // Both connections look the name up at the start and after each retry pause of 5 s.
    EXPECT_TRUE(wait_until([&] { return names.queries() >= 4; }, 30000)) << names.queries();
    // and no more in the second after that.
    const int64_t t4 = wall_ms();
    wait_until([&] { return wall_ms() - t4 >= 1000; }, 10000);
    const int queries = names.queries();
    const int64_t elapsed = wall_ms() - t0;
    EXPECT_LE(queries, 2 * (2 + elapsed / 5000)) << queries << " lookups in " << elapsed << " ms";
    const std::string failing = server.output();
    EXPECT_EQ(count_of(failing, "host \"plc.invalid\" not found"), 1) << failing;
    EXPECT_EQ(count_of(failing, "setsockopt(..SO_KEEPALIVE)"), 0) << failing;

    names.found();
    EXPECT_TRUE(wait_until([&] { return count_of(server.output(), "found again") > 0; }, 30000));
    EXPECT_EQ(server.stop(), 1);
    const std::string out = server.output();
    EXPECT_EQ(count_of(out, "host \"plc.invalid\" not found"), 1) << out;
    EXPECT_EQ(count_of(out, "host \"plc.invalid\" found again"), 1) << out;
}

}  // namespace
