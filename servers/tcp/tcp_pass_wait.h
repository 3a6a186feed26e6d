// The end of a pass: instead of a blind sleep, wait at most max_us until
// one of the server's sockets has data or room or a client rang, and not
// at all while a connection has a step to take at once.
#pragma once

#include <cstdint>

struct shm_header;

// With bell (the doorbell as the pass found it in bell_noted) a client's
// ring also ends the wait, and a ring since the pass began skips it.
// job_ended: a job ended in this pass, so its client may soon write another.
void tcp_pass_wait(int64_t max_us, shm_header* bell = nullptr, uint32_t bell_noted = 0, bool job_ended = false);
