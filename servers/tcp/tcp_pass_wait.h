// The end of a pass: instead of a blind sleep, wait at most max_ms until
// one of the server's sockets has data or room, and not at all while a
// connection has a job to start.
#pragma once

void tcp_pass_wait(int max_ms);
