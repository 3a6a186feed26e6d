#include "tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool resolve(const char* host, sockaddr_in* addr)
{
    if (host == nullptr || *host == '\0') return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    // Takes the first result's IP address only, leaving family and port in addr to the caller, and
    // copies it before the list is freed.
    std::memcpy(&addr->sin_addr, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, sizeof addr->sin_addr);
    freeaddrinfo(found);
    return true;
}

}  // namespace

int sock_open(sockaddr_in* addr, const char* host, int32_t remote_port, int32_t local_port, int32_t life_delay)
{
    // The name first: a PLC whose name does not resolve gets no socket,
    // and so no keep-alive line, at every try.
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    if (!resolve(host, addr)) return -3;
    addr->sin_port = htons(static_cast<uint16_t>(remote_port));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (life_delay == 1000) {
        int on = 1;
        int r = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        std::printf("setsockopt(..SO_KEEPALIVE) = %i errno = %i\n", r, r == 0 ? 0 : errno);
        std::fflush(stdout);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(local_port > 0 ? local_port : 0));
    if (local_port > 0) {
        // A reconnect must not wait for the old connection's TIME_WAIT.
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -2;
    }
    return fd;
}

int sock_nonblock(int fd, bool on)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) < 0 ? -1 : 0;
}

int sock_connect(const sockaddr_in* addr, int fd)
{
    if (connect(fd, reinterpret_cast<const sockaddr*>(addr), sizeof *addr) == 0) return fd;
    switch (errno) {
    // Calling again on the same fd is how a pending connect is followed up; once the connection
    // stands, the repeat reports EISCONN.
    case EISCONN: return fd;
    case EINPROGRESS:
    case EALREADY:
    case ETIMEDOUT:
    case EINTR: return -1;
    default: return -4;
    }
}

namespace {

// Zero bytes mean end of stream for recv but a plain done with n = 0 for send. errno must still be
// that of the call just made.
sock_io io_of(ptrdiff_t r, bool zero_is_end)
{
    if (r > 0 || (r == 0 && !zero_is_end)) return {sock_outcome::done, static_cast<size_t>(r)};
    if (r == 0) return {sock_outcome::peer_closed, 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {sock_outcome::would_block, 0};
    if (errno == EINTR) return {sock_outcome::interrupted, 0};
    return {sock_outcome::failed, 0};
}

}  // namespace

// MSG_DONTWAIT keeps this from blocking whatever the fd's mode; sock_send passes no such flag and
// depends on sock_nonblock.
sock_io sock_recv(int fd, void* buf, size_t n) { return io_of(recv(fd, buf, n, MSG_DONTWAIT), true); }

sock_io sock_send(int fd, const void* buf, size_t n) { return io_of(send(fd, buf, n, 0), false); }

void sock_close(int fd)
{
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
}
