// The end of a pass: instead of a blind sleep, wait at most max_us until
// one of the server's sockets has data or room, and not at all while a
// connection has a job to start.
#pragma once

#include <cstdint>

void tcp_pass_wait(int64_t max_us);
