// The segment's doorbell as a descriptor the pass can wait on beside its
// sockets: a small thread waits on the futex and only writes an eventfd
// when the counter moved. It touches nothing but that word and that
// descriptor, so the server's own work stays on one thread.
#pragma once

#include <cstdint>

// The eventfd that becomes readable when *doorbell moves; the thread is
// started on the first call. -1 when no thread or descriptor can be had.
int doorbell_fd(uint32_t* doorbell);
// Empties the eventfd after it woke the pass.
void doorbell_drain();
// Ends the thread, or drops the ring, before the segment goes away.
void doorbell_stop();
