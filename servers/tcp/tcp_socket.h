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
// select on reading with a time-out of ms: >0 readable, 0 not, -1 error.
int sock_readable(int fd, int ms);
ptrdiff_t sock_recv(int fd, void* buf, size_t n);
ptrdiff_t sock_send(int fd, const void* buf, size_t n);
void sock_close(int fd);
