// qxtcp_server in every mix of old and new server and client: the same jobs
// complete alike against the fetch/write emulator. One more mix stretches
// the server's longest wait to ten minutes: its jobs can then only start
// because the client's ring ended that wait, long before any job's time-out.
// The new server's mixes run twice: with the doorbell's futex waited on in
// the pass's own io_uring wait, and with the waiter thread it falls back to.
#include <dirent.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <thread>
#include <vector>

#include "result_codes.h"
#include "segment_wake.h"
#include "tcp_fixture.h"
#include "tcp_uring_wait.h"

namespace {

struct tcp_mix {
    const char* name;
    bool server_fast;
    bool client_fast;
    bool stretched_wait;
    bool waiter_thread;  // the io_uring wait refused, as on an older kernel
};

void PrintTo(const tcp_mix& m, std::ostream* os) { *os << m.name; }

// Whether the process runs the doorbell's waiter thread (it has a name).
bool has_doorbell_thread(int pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(dir + "/" + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "qx-doorbell") found = true;
    }
    closedir(d);
    return found;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

class WakeTcp : public ::testing::TestWithParam<tcp_mix> {
protected:
    void TearDown() override
    {
        if (attached) qx512m_close_shm(0, 2);
        if (server) server->stop();
        if (plc) plc->stop();
        unsetenv("QX_TCP_IDLE_WAIT_MS");
        unsetenv("QX_TCP_URING");
    }

    temp_dir dir;
    std::unique_ptr<plc_emulator> plc;
    std::unique_ptr<tcp_server> server;
    bool attached = false;
};

TEST_P(WakeTcp, EveryJobCompletesAlike)
{
    const tcp_mix& m = GetParam();
    unsetenv("QX_FAST_WAKE");
    unsetenv("QX_TCP_URING");
    // Asked here, with the environment clean: the answer is kept.
    const bool ring_here = uring_wait_supported();
    if (m.waiter_thread) setenv("QX_TCP_URING", "0", 1);
    if (m.stretched_wait) setenv("QX_TCP_IDLE_WAIT_MS", "600000", 1);
    plc = std::make_unique<plc_emulator>(dir, "plc0", "127.0.0.2", std::vector<std::string>{"--s7"});
    ASSERT_TRUE(plc->start());
    server = std::make_unique<tcp_server>(dir, std::string(m.server_fast ? "" : "FAST_WAKE OFF\n") +
                                                   plc_block(0, *plc, true));
    ASSERT_TRUE(server->start()) << server->process().output();
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    const std::string client_rc = dir.write("client.rc", "SHMNAME " + server->rc_file() + "\nFAST_WAKE " +
                                                             (m.client_fast ? "ON" : "OFF") + "\n");
    ASSERT_EQ(qx512m_open_shm(0, client_rc.c_str(), -1), 0);
    attached = true;
    // The mailbox's first step (request_pid) is not rung by this client: in
    // the stretched mix the test rings once for it, then the server looks
    // every few milliseconds while the exchange is open.
    std::atomic<bool> open_done{false};
    std::thread kick;
    if (m.stretched_wait) {
        shm_segment* seg = server->segment();
        kick = std::thread([seg, &open_done] {
            for (long spins = 0; spins < 20000000 && !open_done.load(); ++spins) {
                if (shm_load(seg->hdr.request_pid) == 0) {
                    sched_yield();
                    continue;
                }
                ring_doorbell(seg);
                return;
            }
        });
    }
    // A loaded machine may hold the server start and the mailbox steps for seconds.
    const int opened = qx512m_open_auftr(0, 65536, 30);
    open_done = true;
    if (kick.joinable()) kick.join();
    ASSERT_GE(opened, 0);
    const auto h = static_cast<unsigned char>(opened);

    int jobs = 0;
    for (int bytes : {2, 4096}) {
        SCOPED_TRACE(bytes);
        const auto out = pattern(static_cast<size_t>(bytes), static_cast<uint8_t>(bytes));
        std::vector<uint8_t> in(out.size(), 0xEE);
        ASSERT_EQ(qx7m_write(0, h, out.data(), 'D', 20, 0, bytes, 0, 10), RET_WRITE_DONE);
        ASSERT_EQ(qx7m_fetch(0, h, in.data(), 'D', 20, 0, bytes, 0, 10), RET_FETCH_DONE);
        EXPECT_EQ(in, out);
        // A started fetch, followed until it answers (bounded looks).
        std::fill(in.begin(), in.end(), 0xEE);
        ASSERT_EQ(qx7m_fetch_strt(0, h, in.data(), 'D', 20, 0, bytes, 0, 10), 0);
        unsigned char kind = 0, st = 0, kst = 0;
        int rc = 0;
        for (int look = 0; look < 4000 && rc == 0; ++look) rc = qxm_control2(0, h, &kind, &st, &kst, 5);
        EXPECT_EQ(rc, RET_FETCH_DONE);
        EXPECT_EQ(in, out);
        jobs += 3;
    }
    EXPECT_EQ(qx512m_close_auftr(0, h, 10), 0);

    // The way the server waited on the doorbell: the thread only where the
    // ring was refused (or forced off), none without fast wake-ups.
    const bool thread = has_doorbell_thread(server->process().pid());
    if (!m.server_fast) {
        EXPECT_FALSE(thread);
    }
    else if (m.waiter_thread) {
        EXPECT_TRUE(thread);
    }
    else if (ring_here) {
        EXPECT_FALSE(thread);
    }

    const shm_header& hdr = server->segment()->hdr;
    if (m.client_fast)
        EXPECT_GE(wake_load(hdr.doorbell), static_cast<uint32_t>(jobs));
    else
        EXPECT_EQ(wake_load(hdr.doorbell), 0u);
    uint32_t signals = 0;
    for (const auftr_block& b : server->segment()->blocks) signals += wake_load(b.result_seq);
    if (m.server_fast)
        EXPECT_GE(signals, static_cast<uint32_t>(jobs));
    else
        EXPECT_EQ(signals, 0u);
}

INSTANTIATE_TEST_SUITE_P(Mixes, WakeTcp,
                         ::testing::Values(tcp_mix{"old_server_old_client", false, false, false, false},
                                           tcp_mix{"old_server_new_client", false, true, false, false},
                                           tcp_mix{"new_server_old_client", true, false, false, false},
                                           tcp_mix{"new_server_new_client", true, true, false, false},
                                           tcp_mix{"new_server_new_client_only_rings_start_jobs", true, true, true, false},
                                           tcp_mix{"waiter_thread_new_server_old_client", true, false, false, true},
                                           tcp_mix{"waiter_thread_new_server_new_client", true, true, false, true},
                                           tcp_mix{"waiter_thread_new_server_new_client_only_rings_start_jobs", true,
                                                   true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
