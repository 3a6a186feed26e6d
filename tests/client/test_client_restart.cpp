// A client that comes back as soon as its server has shut down: it lets
// go of the segment that carries the shutdown marks and takes the new
// server's, and never waits for a start on the dead one.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include "client_fixture.h"
#include "result_codes.h"

namespace {

std::string sim_program() { return std::string(QX_BIN_DIR) + "/qxx_sim"; }

int segment_id_of(const std::string& rc) { return shmget(ftok(rc.c_str(), 'A'), 0, 0); }

pid_t last_attacher(int id)
{
    shmid_ds ds{};
    return shmctl(id, IPC_STAT, &ds) == 0 ? ds.shm_lpid : -1;
}

TEST(ClientRestart, ReattachAfterShutdownTakesTheNewServersSegment)
{
    sim_server old_server;
    ASSERT_TRUE(old_server.start()) << old_server.process().output();
    const std::string rc = old_server.rc_file();
    const int old_id = segment_id_of(rc);
    ASSERT_GE(old_id, 0);

    // Held between its shutdown marks and the removal of its segment.
    kill(old_server.process().pid(), SIGINT);
    shm_segment* seg = old_server.segment();
    ASSERT_TRUE(wait_until([&] { return shm_load(seg->hdr.com_ret) == RET_SHUTDOWN; }, 15000));
    auto held = std::make_unique<paused_server>(old_server.process().pid());
    ASSERT_EQ(segment_id_of(rc), old_id) << "the old segment went before the server could be held";

    int seen[2];
    ASSERT_EQ(pipe(seen), 0);
    pid_t child = 0;
    in_child(
        [&] {
            if (qx512m_open_shm(0, rc.c_str(), -1) != 0) return 1;
            int h = qx512m_open_auftr(0, 0, 10);
            int32_t pid = shm_load(static_cast<shm_segment*>(getserver(0)->segment)->hdr.server_pid);
            if (write(seen[1], &pid, sizeof pid) != sizeof pid) return 2;
            return h < 0 ? h : 0;
        },
        -1, &child);
    // The client has looked at the dying segment.
    EXPECT_TRUE(wait_until([&] { return last_attacher(old_id) == child; }, 15000));

    held->resume();
    EXPECT_EQ(old_server.process().wait_exit(15000), 1);
    server_process new_server(sim_program(), {rc}, rc, old_server.dir().file("new.out"));
    ASSERT_TRUE(new_server.start()) << new_server.output();

    EXPECT_EQ(wait_child(child, 60000), 0);
    int32_t pid = 0;
    EXPECT_EQ(read(seen[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    EXPECT_EQ(pid, new_server.pid()) << "the client holds another segment than the new server's";
    close(seen[0]);
    close(seen[1]);
    EXPECT_EQ(new_server.stop(), 1);
}

class ClientOnDeadSegment : public ClientTest {};

long voluntary_switches()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// The wait for a server's start (server_pid 0) sleeps in steps; on a
// segment whose server has shut down it ends at once with -100.
TEST_F(ClientOnDeadSegment, OpenDoesNotWaitForAStartThatNeverComes)
{
    shm_segment* seg = sim_.segment();
    paused_server held(sim_.process().pid());
    // The marks a stopping server leaves, before it removes its segment.
    shm_store(seg->hdr.server_pid, 0);
    shm_store(seg->hdr.com_ret, RET_SHUTDOWN);
    const long before = voluntary_switches();
    EXPECT_EQ(qx512m_open_auftr(0, 0, 5), RET_SHUTDOWN);
    // Each sleep is a voluntary switch; the full start wait is a hundred.
    EXPECT_LT(voluntary_switches() - before, 10);
}

}  // namespace
