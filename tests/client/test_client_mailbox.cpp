// An open that gives up leaves the mailbox as the protocol's end leaves it:
// the next client opens at once instead of waiting out the server's 30 s
// hold, and no block stays with a pid that holds no handle for it. The
// client is a child process, stopped and continued around the moments
// that matter; the server is the real simulator.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "client_fixture.h"

namespace {

using std::chrono::steady_clock;

// The open's time-out in the child: long enough for the test to stop and
// continue both processes on a loaded machine before it runs out.
constexpr int open_timeout_s = 8;

char process_state(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t p = stat.rfind(')');
    return p == std::string::npos || p + 2 >= stat.size() ? '?' : stat[p + 2];
}

bool stop_process(pid_t pid)
{
    kill(pid, SIGSTOP);
    return wait_until([&] { return process_state(pid) == 'T'; }, 5000);
}

bool read_bounded(int fd, void* to, size_t n, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1 && read(fd, to, n) == static_cast<ssize_t>(n);
}

bool mailbox_idle(shm_segment* seg)
{
    return shm_load(seg->hdr.request_pid) == 0 && shm_load(seg->hdr.cf_pid) == 0 &&
           shm_load(seg->hdr.com) == 0;
}

int blocks_of_pid(shm_segment* seg, pid_t pid)
{
    int n = 0;
    for (const auto& b : seg->blocks)
        if (shm_load(b.pid) == pid && shm_load(b.command) != CMD_FREE) ++n;
    return n;
}

// The child opens a handle with open_timeout_s, reports the result and the
// block, and detaches when the test says so.
class ClientMailbox : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_EQ(pipe(result_), 0);
        ASSERT_EQ(pipe(go_), 0);
    }
    void TearDown() override
    {
        if (child_ > 0) {
            kill(child_, SIGCONT);
            (void)write(go_[1], "g", 1);
            wait_child(child_, 10000);
        }
        for (int fd : {result_[0], result_[1], go_[0], go_[1]}) close(fd);
        kill(sim_.process().pid(), SIGCONT);
        ClientTest::TearDown();
    }

    void start_child()
    {
        std::string rc = sim_.rc_file();
        started_ = steady_clock::now();
        in_child(
            [&] {
                if (qx512m_open_shm(0, rc.c_str(), -1) != 0) return 1;
                int rep[2] = {qx512m_open_auftr(0, 0, open_timeout_s), -1};
                if (rep[0] >= 0) rep[1] = getserver(0)->handles[rep[0]].job_block;
                char g;
                if (write(result_[1], rep, sizeof rep) != sizeof rep) return 2;
                pollfd p{go_[0], POLLIN, 0};
                if (poll(&p, 1, 30000) == 1) (void)read(go_[0], &g, 1);
                qx512m_close_shm(0, 2);
                return 0;
            },
            -1, &child_);
    }

    // Until the child's open has run out of time (it is stopped or waits).
    void outlast_the_open_timeout()
    {
        auto end = started_ + std::chrono::milliseconds(open_timeout_s * 1000 + 500);
        while (steady_clock::now() < end) usleep(20000);
    }

    bool child_result(int rep[2]) { return read_bounded(result_[0], rep, 2 * sizeof(int), 20000); }

    int result_[2] = {-1, -1};
    int go_[2] = {-1, -1};
    pid_t child_ = 0;
    steady_clock::time_point started_;
};

// The child is accepted, writes its open command and is stopped; the
// server answers; the child is continued after its time-out. It takes the
// answer that came, so the block is its handle, and the mailbox is idle
// again while the child still runs.
TEST_F(ClientMailbox, AnswerThatCameAfterTheTimeOutIsTakenAndTheMailboxLeftIdle)
{
    shm_segment* seg = sim_.segment();
    const pid_t server = sim_.process().pid();
    ASSERT_TRUE(stop_process(server));
    start_child();
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.request_pid) == child_; }, 5000));
    ASSERT_TRUE(stop_process(child_));
    kill(server, SIGCONT);
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.cf_pid) == child_; }, 5000));
    ASSERT_TRUE(stop_process(server));
    kill(child_, SIGCONT);
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.com) == 1; }, 5000));
    ASSERT_TRUE(stop_process(child_));
    kill(server, SIGCONT);
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.com_ret) == 1; }, 5000));
    const int given = shm_load(seg->hdr.ablck_nr);
    ASSERT_LT(given, shm_auftr_blocks_anz);
    outlast_the_open_timeout();
    kill(child_, SIGCONT);

    int rep[2] = {0, 0};
    ASSERT_TRUE(child_result(rep));
    EXPECT_GE(rep[0], 0) << "the answer was there when the child looked";
    EXPECT_EQ(rep[1], given);
    EXPECT_TRUE(wait_until([&] { return mailbox_idle(seg); }, 15000))
        << "request_pid " << shm_load(seg->hdr.request_pid) << " cf_pid "
        << shm_load(seg->hdr.cf_pid) << " com " << int(shm_load(seg->hdr.com));
    // The next client gets its block well inside the server's 30 s hold.
    int h = qx512m_open_auftr(0, 0, 5);
    EXPECT_GE(h, 0) << qx_errortext(h, 0, 0);
    const pid_t client = child_;
    ASSERT_EQ(write(go_[1], "g", 1), 1);
    EXPECT_EQ(wait_child(child_, 10000), 0);
    child_ = 0;
    EXPECT_EQ(blocks_of_pid(seg, client), 0) << "the child's detach closed its handle";
}

// The child writes its open command while the server is stopped and runs
// out of time before any answer: it takes the command back, and once the
// server goes on no block is given to it and the mailbox is idle.
TEST_F(ClientMailbox, UnansweredOpenIsTakenBackAndNoBlockStaysBehind)
{
    shm_segment* seg = sim_.segment();
    const pid_t server = sim_.process().pid();
    ASSERT_TRUE(stop_process(server));
    start_child();
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.request_pid) == child_; }, 5000));
    ASSERT_TRUE(stop_process(child_));
    kill(server, SIGCONT);
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.cf_pid) == child_; }, 5000));
    ASSERT_TRUE(stop_process(server));
    kill(child_, SIGCONT);
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.com) == 1; }, 5000));
    int rep[2] = {0, 0};
    ASSERT_TRUE(child_result(rep));
    EXPECT_EQ(rep[0], -99);
    EXPECT_EQ(shm_load(seg->hdr.com), 0) << "the open command was taken back";
    EXPECT_EQ(shm_load(seg->hdr.request_pid), 0);
    // Within the server's 30 s hold, counted from its accept, even on a
    // loaded machine.
    kill(server, SIGCONT);
    EXPECT_TRUE(wait_until([&] { return mailbox_idle(seg); }, 15000))
        << "request_pid " << shm_load(seg->hdr.request_pid) << " cf_pid " << shm_load(seg->hdr.cf_pid)
        << " com " << int(shm_load(seg->hdr.com)) << " com_ret " << int(shm_load(seg->hdr.com_ret))
        << " child " << child_ << " server state " << process_state(server);
    EXPECT_EQ(blocks_of_pid(seg, child_), 0);
    int h = qx512m_open_auftr(0, 0, 5);
    EXPECT_GE(h, 0) << qx_errortext(h, 0, 0);
}

// The server read the open command just before the child took it back and
// gives the block after the child has gone on: no outside stop can hold a
// server between reading com and answering, so the test writes that late
// answer as the server's serve of an open does. The block carries the
// child's pid but no handle; the child's detach closes it.
TEST_F(ClientMailbox, BlockGivenAfterTheOpenGaveUpGoesBackAtTheDetach)
{
    shm_segment* seg = sim_.segment();
    const pid_t server = sim_.process().pid();
    ASSERT_TRUE(stop_process(server));
    start_child();
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.request_pid) == child_; }, 5000));
    ASSERT_TRUE(stop_process(child_));
    kill(server, SIGCONT);
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.cf_pid) == child_; }, 5000));
    ASSERT_TRUE(stop_process(server));
    kill(child_, SIGCONT);
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.com) == 1; }, 5000));
    int rep[2] = {0, 0};
    ASSERT_TRUE(child_result(rep));
    ASSERT_EQ(rep[0], -99);

    int late = -1;
    for (int i = 0; i < shm_auftr_blocks_anz && late < 0; ++i)
        if (shm_load(seg->blocks[i].command) == CMD_FREE) late = i;
    ASSERT_GE(late, 0);
    shm_store(seg->blocks[late].pid, child_);
    shm_store(seg->blocks[late].command, CMD_IDLE);
    shm_store(seg->hdr.ablck_nr, static_cast<uint8_t>(late));
    shm_store(seg->hdr.com_ret, 1);
    kill(server, SIGCONT);
    EXPECT_TRUE(wait_until([&] { return mailbox_idle(seg); }, 15000));

    const pid_t client = child_;
    ASSERT_EQ(write(go_[1], "g", 1), 1);
    EXPECT_EQ(wait_child(child_, 20000), 0);
    child_ = 0;
    EXPECT_EQ(shm_load(seg->blocks[late].command), CMD_FREE) << "the late block went back";
    EXPECT_EQ(blocks_of_pid(seg, client), 0);
}

}  // namespace
