// A blocking TCP connection of a floor client to a peer on loopback.
#pragma once

#include <string>

// The descriptor, or -1. nodelay: TCP_NODELAY on (the server's own
// sockets leave it off, so a floor that copies them does too).
int bench_connect(const std::string& address, int port, bool nodelay);
