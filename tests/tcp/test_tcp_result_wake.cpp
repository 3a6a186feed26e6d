// When qxtcp_server wakes the client of a finished fetch, the client must be
// able to take the result at once: saccess is already back at 0. The server
// is followed system call by system call (ptrace), and the block is looked at
// while the server stands at its wake-up call, so no scheduling can hide a
// wake-up that comes too early.
#include <linux/futex.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "result_codes.h"
#include "segment_wake.h"
#include "tcp_fixture.h"

namespace {

struct wake_looks {
    int wakes = 0;               // wake-up calls for the block
    int wakes_in_the_copy = 0;   // ... made while saccess was 1
};

// One stop of the traced server handled; false once it has gone.
bool handle_stop(pid_t pid, int st, const auftr_block& b, uintptr_t result_seq_in_page, wake_looks& seen)
{
    if (!WIFSTOPPED(st)) return false;
    const int sig = WSTOPSIG(st);
    int pass_on = 0;
    if (sig == (SIGTRAP | 0x80)) {
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY &&
            info.entry.nr == SYS_futex && (info.entry.args[1] & 127) == FUTEX_WAKE &&
            (info.entry.args[0] & 4095) == result_seq_in_page) {
            ++seen.wakes;
            if (shm_load(b.saccess) != 0) ++seen.wakes_in_the_copy;
        }
    } else if (st >> 16 != PTRACE_EVENT_STOP) {
        pass_on = sig;  // a signal for the server itself
    }
    ptrace(PTRACE_SYSCALL, pid, 0, pass_on);
    return true;
}

// Stops the traced server once more and lets it go on untraced.
void release(pid_t pid)
{
    ptrace(PTRACE_INTERRUPT, pid, 0, 0);
    for (int tries = 0; tries < 200000; ++tries) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG | __WALL);
        if (r < 0) return;
        if (r == 0) {
            usleep(50);
            continue;
        }
        if (!WIFSTOPPED(st)) return;
        const int sig = WSTOPSIG(st);
        const bool own = sig == (SIGTRAP | 0x80) || st >> 16 == PTRACE_EVENT_STOP;
        ptrace(PTRACE_DETACH, pid, 0, own ? 0 : sig);
        return;
    }
}

using TcpResultWake = TcpTest;

TEST_F(TcpResultWake, FetchResultIsSignalledOnlyAfterTheCopy)
{
    start_link({});
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    const int i = getserver(0)->handles[h].job_block;
    auftr_block& b = server->segment()->blocks[i];
    const pid_t pid = server->process().pid();
    if (ptrace(PTRACE_SEIZE, pid, 0, PTRACE_O_TRACESYSGOOD) != 0)
        GTEST_SKIP() << "the server cannot be traced here: " << std::strerror(errno);
    ptrace(PTRACE_INTERRUPT, pid, 0, 0);
    // The block's client waits (a flag left up is allowed): the result must
    // come with a wake-up call the test can see.
    wake_flag(b.client_waiting, true);
    b.block_typ = 'D';
    b.db_nr = 7;
    b.start = 0;
    b.count = 64;
    b.rcpu = 0;
    shm_store(b.retval, int8_t{0});
    shm_store(b.command, static_cast<uint8_t>(CMD_FETCH));
    const uintptr_t in_page =
        (reinterpret_cast<uintptr_t>(&b.result_seq) - reinterpret_cast<uintptr_t>(server->segment())) & 4095;
    wake_looks seen;
    bool alive = true;
    // Bounded: about 20 s of looks while the server runs under the trace.
    for (int tries = 0; tries < 400000 && alive && !(seen.wakes > 0 && shm_load(b.retval) != 0); ++tries) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG | __WALL);
        if (r == 0) {
            usleep(50);
            continue;
        }
        alive = r == pid && handle_stop(pid, st, b, in_page, seen);
    }
    if (alive) release(pid);
    wake_flag(b.client_waiting, false);
    ASSERT_TRUE(alive) << server->process().output();
    EXPECT_EQ(shm_load(b.retval), RET_FETCH_DONE);
    EXPECT_GE(seen.wakes, 1);
    EXPECT_EQ(seen.wakes_in_the_copy, 0) << "the client was woken while saccess was still 1";
}

}  // namespace
