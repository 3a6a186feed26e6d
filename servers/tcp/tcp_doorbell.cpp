#include "tcp_doorbell.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "tcp_uring_wait.h"

namespace {

int event_fd = -1;
uint32_t* word = nullptr;
pthread_t waiter{};
bool running = false;
int stop_asked = 0;  // read by the waiter between its waits
uint32_t first_seen = 0;  // the word before the pass first raised its flag

uint32_t load_word() { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

// Shared futex: the word lives in a System V segment of several processes.
long futex(uint32_t* w, int op, uint32_t value, const timespec* timeout)
{
    return syscall(SYS_futex, w, op, value, timeout, nullptr, 0);
}

// Sleeps only while the word still holds the value it last reported, so a
// ring that came between a report and the next wait is reported at once.
// The timed wait only bounds how late a stop is seen when the stop's wake
// came just before the wait began.
void* wait_for_rings(void*)
{
    uint32_t reported = first_seen;
    while (__atomic_load_n(&stop_asked, __ATOMIC_SEQ_CST) == 0) {
        const timespec bound{1, 0};
        futex(word, FUTEX_WAIT, reported, &bound);
        const uint32_t now = load_word();
        if (now == reported) continue;
        reported = now;
        const uint64_t one = 1;
        // A full counter (never reached in practice) still leaves it readable.
        if (write(event_fd, &one, sizeof one) < 0 && errno != EAGAIN) break;
    }
    return nullptr;
}

}  // namespace

int doorbell_fd(uint32_t* doorbell)
{
    if (running) return word == doorbell ? event_fd : -1;
    if (event_fd < 0) event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event_fd < 0) return -1;
    word = doorbell;
    // Taken here, not when the thread first runs: a ring that came after the
    // pass's flag went up but before the thread's first wait is still reported.
    first_seen = load_word();
    __atomic_store_n(&stop_asked, 0, __ATOMIC_SEQ_CST);
    // Signals stay with the server's own thread, whose waits they end.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    running = pthread_create(&waiter, &attr, wait_for_rings, nullptr) == 0;
    // Named so that one can tell which way the doorbell is waited on.
    if (running) pthread_setname_np(waiter, "qx-doorbell");
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return running ? event_fd : -1;
}

void doorbell_drain()
{
    uint64_t count = 0;
    if (event_fd >= 0 && read(event_fd, &count, sizeof count) < 0) return;
}

void doorbell_stop()
{
    uring_wait_close();
    if (!running) return;
    __atomic_store_n(&stop_asked, 1, __ATOMIC_SEQ_CST);
    futex(word, FUTEX_WAKE, INT_MAX, nullptr);
    pthread_join(waiter, nullptr);
    running = false;
    word = nullptr;
}
