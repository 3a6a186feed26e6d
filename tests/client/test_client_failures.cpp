// Servers that do not answer and servers that shut down: time-outs end
// only the waiting (the job stays collectable), and a shutdown ends every
// call with -100, also in the middle of a handshake.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>

#include "client_fixture.h"

namespace {

class ClientFailures : public ClientTest {};

TEST_F(ClientFailures, TimedOutWriteIsCollectedLater)
{
    unsigned char h = open_handle();
    unsigned char st = 0, kst = 0, kind = 0;
    const uint8_t out[2] = {0x5A, 0xA5};
    {
        paused_server stopped(sim_.process().pid());
        EXPECT_EQ(qxm_write(0, h, out, 'D', 10, 4, 1, 255, 15, 0, 1, &st, &kst), -35);
        EXPECT_EQ(getserver(0)->handles[h].state, 3);
        EXPECT_EQ(qx7m_write(0, h, out, 'D', 10, 8, 2, 0, 1), -35);  // the block is still busy
        EXPECT_EQ(shm_load(block_of(h).caccess), 0);
    }
    int rc = 0;
    for (int i = 0; i < 300 && rc == 0; ++i) rc = qxm_control2(0, h, &kind, &st, &kst, 10);
    EXPECT_EQ(rc, 2);
    uint8_t back[2];
    EXPECT_EQ(qx7m_fetch(0, h, back, 'D', 10, 8, 2, 0, 5), 1);
    EXPECT_EQ(std::memcmp(back, out, 2), 0);
}

// A control call asked n times, 10 ms apart, until it answers non-zero.
int first_answer(const std::function<int()>& look, int n = 300)
{
    int rc = 0;
    for (int i = 0; i < n && rc == 0; ++i) {
        rc = look();
        if (rc == 0) usleep(10000);
    }
    return rc;
}

TEST_F(ClientFailures, TimedOutBlockingFetchsLateResultIsNoSuccess)
{
    unsigned char h = open_handle();
    unsigned char st = 0, kst = 0, kind = 0;
    const uint8_t stored[2] = {0x3C, 0xC3};
    ASSERT_EQ(qx7m_write(0, h, stored, 'D', 10, 0, 2, 0, 5), 2);
    uint8_t buf[2] = {0xEE, 0xEE};
    auftr_block& b = block_of(h);
    {
        paused_server stopped(sim_.process().pid());
        EXPECT_EQ(qxm_fetch(0, h, buf, 'D', 10, 0, 1, 255, 15, 0, 1, &st, &kst), -40);
        EXPECT_EQ(shm_load(b.command), CMD_FETCH);
    }
    ASSERT_TRUE(wait_until([&] { return shm_load(b.retval) == 1; }, 3000));
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), -40);  // its own time-out first
    // The call that owned the destination has returned: the data it never
    // got are no success now either.
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), -40);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);

    // The same through the byte-unit calls.
    {
        paused_server stopped(sim_.process().pid());
        EXPECT_EQ(qx7m_fetch(0, h, buf, 'D', 10, 0, 2, 0, 1), -40);
    }
    ASSERT_TRUE(wait_until([&] { return shm_load(b.retval) == 1; }, 3000));
    EXPECT_EQ(first_answer([&] { return qx7m_control(0, h, &kind); }), -40);
    EXPECT_EQ(qx7m_control(0, h, &kind), -40);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(qx7m_control(0, h, &kind), 4);
}

TEST_F(ClientFailures, TimedOutStartedFetchStillDeliversItsData)
{
    unsigned char h = open_handle();
    unsigned char st = 0, kst = 0, kind = 0;
    struct form {
        const char* name;
        std::function<int()> look;
        int timeout_code;
    };
    const form forms[] = {
        {"control2", [&] { return qxm_control2(0, h, &kind, &st, &kst, 0); }, -40},
        {"bytes control", [&] { return qx7m_control(0, h, &kind); }, -40},
        {"older control", [&] { return qxm_control(0, h, &kind, &st, &kst, 0); }, -99},
    };
    uint8_t seed = 0x10;
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        const uint8_t stored[4] = {seed, uint8_t(seed + 1), uint8_t(seed + 2), uint8_t(seed + 3)};
        seed += 0x10;
        ASSERT_EQ(qx7m_write(0, h, stored, 'D', 10, 20, 4, 0, 5), 2);
        uint8_t dest[5];
        std::memset(dest, 0xEE, sizeof dest);
        {
            paused_server stopped(sim_.process().pid());
            ASSERT_EQ(qxm_fetch_strt(0, h, dest, 'D', 10, 10, 2, 255, 15, 0, 1, &st, &kst), 0);
            EXPECT_EQ(first_answer(f.look), f.timeout_code);
        }
        // The fetch goes on: its data reach the destination it was started with.
        EXPECT_EQ(first_answer(f.look), 1);
        EXPECT_EQ(std::memcmp(dest, stored, 4), 0);
        EXPECT_EQ(dest[4], 0xEE);
        EXPECT_EQ(kind, QX512_KIND_FETCH);
        EXPECT_EQ(shm_load(block_of(h).caccess), 0);
    }
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);
}

TEST_F(ClientFailures, PollGoesOnAfterItsTimeOut)
{
    unsigned char h = open_handle();
    unsigned char writer = open_handle();
    unsigned char st = 0, kst = 0, kind = 0;
    uint8_t dest[3];
    std::memset(dest, 0xEE, sizeof dest);
    ASSERT_EQ(qxm_poll(0, h, dest, 'D', 10, 0, 1, 255, 15, 0, 1, &st, &kst, 100), 0);
    auto look = [&] { return qxm_control2(0, h, &kind, &st, &kst, 0); };
    EXPECT_EQ(first_answer(look), 3);
    for (uint8_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(int(round));
        {
            paused_server stopped(sim_.process().pid());
            int rc = first_answer(look);
            if (rc == 3) rc = first_answer(look);  // a period delivered just before the pause
            EXPECT_EQ(rc, -99);
        }
        const uint8_t value[2] = {round, uint8_t(0xA0 + round)};
        ASSERT_EQ(qx7m_write(0, writer, value, 'D', 10, 0, 2, 0, 5), 2);
        // Later looks collect the poll's next periods, the new value among them.
        int rc = 3;
        for (int period = 0; period < 50 && rc == 3 && std::memcmp(dest, value, 2) != 0; ++period)
            rc = first_answer(look);
        EXPECT_EQ(rc, 3);
        EXPECT_EQ(std::memcmp(dest, value, 2), 0);
        EXPECT_EQ(dest[2], 0xEE);
        EXPECT_EQ(kind, QX512_KIND_POLL);
    }
}

TEST_F(ClientFailures, QuietPollAndBusyBlockTimeOut)
{
    unsigned char poll_h = open_handle();
    unsigned char busy_h = open_handle();
    unsigned char st = 0, kst = 0, kind = 0;
    uint8_t buf[2];
    ASSERT_EQ(qxm_poll(0, poll_h, buf, 'D', 10, 0, 1, 255, 15, 0, 1, &st, &kst, 100), 0);
    {
        paused_server stopped(sim_.process().pid());
        usleep(1200000);
        int rc = 0;
        for (int i = 0; i < 20 && rc == 0; ++i) rc = qxm_control2(0, poll_h, &kind, &st, &kst, 0);
        EXPECT_EQ(rc, -99);
    }
    // A clock job is never served by the simulator: the block stays busy.
    ASSERT_EQ(qx7m_set_time_strt(0, busy_h, 'D', 10, 0, 7, 0, 5), 0);
    EXPECT_EQ(qxm_write(0, busy_h, buf, 'D', 10, 0, 1, 255, 15, 0, 1, &st, &kst), -35);
    EXPECT_EQ(qxm_fetch_prio(0, busy_h, buf, 'D', 10, 0, 1, 255, 15, 0, 1, &st, &kst), -40);
    EXPECT_EQ(qxm_poll(0, busy_h, buf, 'D', 10, 0, 1, 255, 15, 0, 1, &st, &kst, 100), -99);
    EXPECT_EQ(qx7m_set_time_strt(0, busy_h, 'D', 10, 0, 7, 0, 1), -99);
    EXPECT_EQ(shm_load(block_of(busy_h).caccess), 0);
}

TEST_F(ClientFailures, MailboxAndCloseTimeOutsLeaveHandlesUsable)
{
    unsigned char h = open_handle();
    {
        paused_server stopped(sim_.process().pid());
        EXPECT_EQ(qx512m_open_auftr(0, 0, 1), -99);
        EXPECT_EQ(qx512m_close_auftr(0, h, 1), -99);
        EXPECT_EQ(qx512m_close_auftr(0, h, 0), -99);
        EXPECT_GE(getserver(0)->handles[h].job_block, 0);
    }
    EXPECT_EQ(qx512m_close_auftr(0, h, 5), 0);
    EXPECT_EQ(getserver(0)->handles[h].job_block, -1);
    EXPECT_GE(qx512m_open_auftr(0, 0, 5), 0);
}

TEST_F(ClientFailures, ScribbledBufferOffsetIsNeverFollowed)
{
    unsigned char h = open_handle();
    unsigned char st = 0, kst = 0, kind = 0;
    auftr_block& b = block_of(h);
    const int32_t good = b.ptr;
    uint8_t buf[512] = {};
    // Another program wrote nonsense over the server's buffer offset.
    for (int32_t bad : {-1, shm_data_size - 256, INT32_MAX}) {
        shm_store(b.ptr, bad);
        EXPECT_EQ(qx7m_write(0, h, buf, 'D', 10, 0, 512, 0, 2), -11) << bad;
        EXPECT_EQ(shm_load(b.command), CMD_IDLE);
        EXPECT_EQ(shm_load(b.caccess), 0);
        shm_store(b.ptr, good);
    }
    // The same while a started fetch waits for its data.
    {
        paused_server stopped(sim_.process().pid());
        ASSERT_EQ(qxm_fetch_strt(0, h, buf, 'D', 10, 0, 256, 255, 15, 0, 5, &st, &kst), 0);
        shm_store(b.ptr, INT32_MAX - 10);
    }
    ASSERT_TRUE(wait_until([&] { return shm_load(b.retval) != 0; }, 3000));
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), -11);
    EXPECT_EQ(shm_load(b.caccess), 0);
    // Data that never got out are no fetch done for a later look.
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);
    EXPECT_EQ(qx7m_fetch(0, h, buf, 'D', 10, 0, 512, 0, 2), -11);
    EXPECT_EQ(shm_load(b.caccess), 0);
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);
    shm_store(b.ptr, good);
    EXPECT_EQ(qx7m_fetch(0, h, buf, 'D', 10, 0, 512, 0, 2), 1);
}

// The simulator names every block it takes back in its output.
class ClientTakenBack : public ClientTest {
protected:
    ClientTakenBack() : ClientTest("DEBUG 7\n") {}
    size_t releases_of(int nr)
    {
        std::string out = read_file(sim_.dir().file("sim.out"));
        std::string line = "FREIGABE Auftragsblock " + std::to_string(nr) + "\n";
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        return n;
    }
};

TEST_F(ClientTakenBack, CloseWaitingWhileTheServerTakesTheBlockBackLeavesItAlone)
{
    // Server 1: the same simulator, job blocks released after 1 s unused.
    ASSERT_EQ(qx512m_open_shm(1, sim_.rc_file().c_str(), 1), 0);
    int h = qx512m_open_auftr(1, 0, 5);
    ASSERT_GE(h, 0);
    int nr = getserver(1)->handles[h].job_block;
    auftr_block& b = sim_.segment()->blocks[nr];
    // As if the server were copying: the close waits, and meanwhile the
    // release time-out takes the block back (and clears the flag).
    shm_store(b.saccess, 1);
    EXPECT_EQ(qx512m_close_auftr(1, static_cast<unsigned char>(h), 5), 0);
    EXPECT_EQ(getserver(1)->handles[h].job_block, -1);
    // A close command written into the free block would be served as a
    // second release; the server's output is complete once it has ended.
    EXPECT_TRUE(wait_until([&] { return shm_load(b.command) == CMD_FREE; }, 2000));
    EXPECT_EQ(qx512m_close_shm(1, 2), 0);
    usleep(100000);  // one more pass of the server
    sim_.stop();
    // Taken back once, by the time-out ("timeout-> FREIGABE" and "FREIGABE").
    EXPECT_EQ(releases_of(nr), 2u) << read_file(sim_.dir().file("sim.out"));
}

TEST_F(ClientFailures, DetachClosesHandlesAndReleasesTheirBlocks)
{
    unsigned char a = open_handle();
    unsigned char b = open_handle();
    auftr_block& ba = block_of(a);
    auftr_block& bb = block_of(b);
    EXPECT_EQ(qx512m_close_shm(0, 5), 0);
    EXPECT_EQ(shm_load(ba.command), CMD_FREE);
    EXPECT_EQ(shm_load(bb.command), CMD_FREE);
    unsigned char st, kst;
    uint8_t buf[2] = {};
    EXPECT_EQ(qxm_write(0, a, buf, 'D', 10, 0, 1, 255, 15, 0, 1, &st, &kst), -14);
    EXPECT_EQ(qxm_control2(0, b, nullptr, nullptr, nullptr, 0), -14);
    EXPECT_EQ(qx512m_close_auftr(0, a, 1), 0);
    char info[QX512_INFO_SIZE];
    EXPECT_EQ(qx512m_svr_info(0, info), -98);
    EXPECT_EQ(qx512m_close_shm(0, 5), 0);
}

TEST_F(ClientFailures, AfterShutdownEveryCallSaysMinus100)
{
    unsigned char h = open_handle();
    unsigned char st = 0, kst = 0, kind = 0;
    uint8_t buf[2] = {};
    sim_.stop();
    EXPECT_EQ(qx512m_open_auftr(0, 0, 2), -100);
    EXPECT_EQ(qxm_write(0, h, buf, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst), -100);
    EXPECT_EQ(qx7m_fetch(0, h, buf, 'D', 10, 0, 1, 0, 2), -100);
    EXPECT_EQ(qxm_poll(0, h, buf, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst, 100), -100);
    EXPECT_EQ(qx7m_set_time_strt(0, h, 'D', 10, 0, 1, 0, 2), -100);
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), -100);
    EXPECT_EQ(qx7m_control(0, h, &kind), -100);
    EXPECT_EQ(qx512m_close_auftr(0, h, 2), -100);
    EXPECT_EQ(qx512m_close_shm(0, 2), -100);
}

// A second program (a child process) is in the middle of a call when the
// server goes away.
struct midcall_case {
    const char* name;
    // The call the child makes on its open handle.
    int (*call)(unsigned char h);
    // How the test keeps the call waiting: the server's access flag on the
    // child's block, a foreign holder of the mailbox, or a stopped server.
    enum { server_copies, mailbox_taken, server_stopped } hold;
};

uint8_t child_buf[64];
unsigned char child_st, child_kst;

const midcall_case midcall_cases[] = {
    {"write_claiming", [](unsigned char h) { return qxm_write(0, h, child_buf, 'D', 10, 0, 4, 255, 15, 0, 0, &child_st, &child_kst); }, midcall_case::server_copies},
    {"fetch_claiming", [](unsigned char h) { return qx7m_fetch(0, h, child_buf, 'D', 10, 0, 4, 0, 0); }, midcall_case::server_copies},
    {"poll_claiming", [](unsigned char h) { return qx7m_poll(0, h, child_buf, 'D', 10, 0, 4, 0, 0, 100); }, midcall_case::server_copies},
    {"close_claiming", [](unsigned char h) { return qx512m_close_auftr(0, h, 60); }, midcall_case::server_copies},
    {"open_in_mailbox", [](unsigned char) { return qx512m_open_auftr(0, 0, 60); }, midcall_case::mailbox_taken},
    {"write_awaiting_result", [](unsigned char h) { return qxm_write_prio(0, h, child_buf, 'D', 10, 0, 4, 255, 15, 0, 0, &child_st, &child_kst); }, midcall_case::server_stopped},
    {"fetch_awaiting_result", [](unsigned char h) { return qxm_fetch(0, h, child_buf, 'D', 10, 0, 4, 255, 15, 0, 0, &child_st, &child_kst); }, midcall_case::server_stopped},
};

void PrintTo(const midcall_case& c, std::ostream* os) { *os << c.name; }

class ClientShutdownMidCall : public ClientTest, public ::testing::WithParamInterface<midcall_case> {};

bool read_bounded(int fd, void* byte, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1 && read(fd, byte, 1) == 1;
}

TEST_P(ClientShutdownMidCall, CallEndsWithMinus100)
{
    const midcall_case& c = GetParam();
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::string rc_file = sim_.rc_file();
    pid_t child = 0;
    in_child(
        [&] {
            if (qx512m_open_shm(0, rc_file.c_str(), -1) != 0) return 1;
            int h = qx512m_open_auftr(0, 0, 10);
            if (h < 0) return 2;
            uint8_t blk = static_cast<uint8_t>(getserver(0)->handles[h].job_block);
            char g;
            if (write(ready[1], &blk, 1) != 1 || !read_bounded(go[0], &g, 20000)) return 3;
            return c.call(static_cast<unsigned char>(h));
        },
        -1, &child);

    uint8_t blk = 255;
    ASSERT_TRUE(read_bounded(ready[0], &blk, 20000));
    ASSERT_LT(blk, shm_auftr_blocks_anz);
    shm_segment* seg = sim_.segment();
    auto stopped = std::make_unique<paused_server>(0);
    if (c.hold == midcall_case::server_copies) shm_store(seg->blocks[blk].saccess, 1);
    if (c.hold == midcall_case::mailbox_taken) {
        // Once the server has let the child's first open go and confirmed
        // a foreign holder, the child's next open waits.
        ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.cf_pid) == 0; }, 3000));
        shm_store(seg->hdr.request_pid, 1);
        ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.cf_pid) == 1; }, 3000));
    }
    if (c.hold == midcall_case::server_stopped) stopped = std::make_unique<paused_server>(sim_.process().pid());
    ASSERT_EQ(write(go[1], "g", 1), 1);
    usleep(300000);  // the child is waiting now
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_EQ(info.si_pid, 0) << "the call ended before the shutdown";

    if (c.hold == midcall_case::server_stopped) {
        // The shutdown marks, as a stopping server leaves them.
        shm_store(seg->hdr.com_ret, RET_SHUTDOWN);
        EXPECT_EQ(wait_child(child, 10000), -100);
        stopped->resume();
    } else {
        sim_.stop();
        EXPECT_EQ(wait_child(child, 20000), -100);
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Calls, ClientShutdownMidCall, ::testing::ValuesIn(midcall_cases),
                         [](const testing::TestParamInfo<midcall_case>& i) { return std::string(i.param.name); });

}  // namespace
