// The thin socket layer of the PLC links: IPv4 stream sockets, non-blocking,
// one system call per function.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// Socket >= 0, or -1 socket failed, -2 bind failed, -3 host not found or empty.
// life_delay 1000 ms switches the operating system's keep-alive on.
int sock_open(sockaddr_in* addr, const char* host, int32_t remote_port, int32_t local_port, int32_t life_delay);
int sock_nonblock(int fd, bool on);
// fd when connected, -1 while the connection is being made, -4 on failure.
int sock_connect(const sockaddr_in* addr, int fd);
// What one call on a socket came to; the layer above turns it into its
// own outcomes and result codes.
enum class sock_outcome : uint8_t {
    done,         // bytes moved (n of them), or the socket is readable
    would_block,  // nothing now; the socket's report of data or room ends the wait
    interrupted,  // a signal came first; try again at once
    peer_closed,  // the peer ended the stream
    failed,       // any other error of the call
};

struct sock_io {
    sock_outcome outcome;
    size_t n;  // bytes moved when done
};

// One recv or send of up to n bytes (n > 0).
sock_io sock_recv(int fd, void* buf, size_t n);
sock_io sock_send(int fd, const void* buf, size_t n);
void sock_close(int fd);
