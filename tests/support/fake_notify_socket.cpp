/*
 * Binds a datagram socket and names it in NOTIFY_SOCKET, which children inherit, so it must exist
 * before the server under test is started.
 */
#include "fake_notify_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "server_process.h"

fake_notify_socket::fake_notify_socket(const std::string& path)
{
    // Non-blocking, so that recv in next() returns at once and wait_until keeps the time limit.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // strncpy cuts a longer path, and the socket would then be bound under another name than the
    // one in NOTIFY_SOCKET.
    bound_ = fd_ >= 0 && path.size() < sizeof a.sun_path &&
             bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
}

fake_notify_socket::~fake_notify_socket()
{
    unsetenv("NOTIFY_SOCKET");
    if (fd_ >= 0) close(fd_);
}

std::string fake_notify_socket::next(int timeout_ms)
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

std::vector<std::string> fake_notify_socket::until(const std::string& last, int timeout_ms)
{
    std::vector<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        seen.push_back(next(timeout_ms));
        // Silence ends the loop too, so a missing message costs one timeout and not fifty.
        if (seen.back().empty() || seen.back() == last) break;
    }
    return seen;
}
