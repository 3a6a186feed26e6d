#include "segment_wake.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tick_timer.h"

namespace {

int fast_wake_state = -1;  // -1 not decided yet

// Shared futexes: the words live in a System V segment of several processes.
long futex(uint32_t* word, int op, uint32_t value, const timespec* timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

bool switched_off_by_environment()
{
    const char* env = std::getenv("QX_FAST_WAKE");
    return env && std::strcmp(env, "0") == 0;
}

// About a simulator job's round trip: a result that comes this soon is
// seen without the other side having to wake this one.
constexpr long spin_ns = 40000;

long long ns_since(const timespec& t0)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - t0.tv_sec) * 1000000000LL + (now.tv_nsec - t0.tv_nsec);
}

}  // namespace

bool spinning_helps()
{
    // Counted once (no guarded static: C programs link the client library).
    static int cpus = 0;
    if (cpus == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        if (cpus < 1) cpus = 1;
    }
    return cpus > 1;
}

bool fast_wake_enabled()
{
    if (fast_wake_state < 0) fast_wake_state = switched_off_by_environment() ? 0 : 1;
    return fast_wake_state == 1;
}

// FAST_WAKE ON cannot undo QX_FAST_WAKE=0: either switch keeps the old pacing.
void fast_wake_set(bool on)
{
    fast_wake_state = (on && !switched_off_by_environment()) ? 1 : 0;
}

void fast_wake_reset()
{
    fast_wake_state = -1;
}

void wake_wait(uint32_t* word, uint32_t seen, int32_t ms)
{
    if (ms <= 0) return;
    if (!fast_wake_enabled()) {
        sleep_ms(ms);
        return;
    }
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += left.tv_sec;
    end.tv_nsec += left.tv_nsec;
    if (end.tv_nsec >= 1000000000L) {
        end.tv_sec += 1;
        end.tv_nsec -= 1000000000L;
    }
    // A wait cut short by a signal goes on for the rest of its time, so the
    // pacing stays that of the sleep it replaces.
    for (int rounds = 0; rounds < 1000; ++rounds) {
        if (futex(word, FUTEX_WAIT, seen, &left) == 0 || errno != EINTR) return;
        if (wake_load(*word) != seen) return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long ns = (end.tv_sec - now.tv_sec) * 1000000000LL + (end.tv_nsec - now.tv_nsec);
        if (ns <= 0) return;
        left = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    }
}

bool wake_spin(const uint32_t* word, uint32_t seen)
{
    if (!spinning_helps()) return false;
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int k = 0; k < 1000000; ++k) {
        if (__atomic_load_n(word, __ATOMIC_SEQ_CST) != seen) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if ((k & 15) == 15 && ns_since(t0) >= spin_ns) return false;
    }
    return false;
}

void wake_signal(uint32_t* counter, const uint32_t* waiting_flag)
{
    __atomic_add_fetch(counter, 1u, __ATOMIC_SEQ_CST);
    if (wake_load(*waiting_flag) != 0) futex(counter, FUTEX_WAKE, INT_MAX, nullptr);
}

void wake_word(uint32_t* word)
{
    futex(word, FUTEX_WAKE, INT_MAX, nullptr);
}
