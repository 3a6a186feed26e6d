// What a real server tells a service manager over NOTIFY_SOCKET: READY=1
// once clients may attach, its status, STOPPING=1 when its shutdown begins,
// and no READY=1 from a start that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_notify_socket.h"
#include "sim_client.h"

namespace {

TEST(ServiceNotify, ReadyWhenThePidIsPublishedStoppingAtShutdown)
{
    sim_server srv("");
    fake_notify_socket manager(srv.dir.file("notify"));
    ASSERT_TRUE(manager.bound());
    ASSERT_TRUE(srv.proc.launch());
    EXPECT_EQ(manager.next(), "READY=1");
    shm_segment* s = attach_segment(srv.rc);
    ASSERT_NE(s, nullptr);
    // Ready means attachable: the pid is already in the header.
    EXPECT_EQ(shm_load(s->hdr.server_pid), srv.proc.pid());
    shmdt(s);
    EXPECT_EQ(manager.next(), "STATUS=up and ok, port /dev/ttyS1");

    kill(srv.proc.pid(), SIGINT);
    EXPECT_EQ(manager.next(), "STOPPING=1");
    EXPECT_EQ(manager.next(), "STATUS=shutdown initiated by signal");
    EXPECT_EQ(srv.proc.wait_exit(15000), 1);
}

TEST(ServiceNotify, FailedStartSendsItsReasonAndNoReady)
{
    temp_dir dir;
    std::string rc = write_sim_rc(dir.path(), "DELDBS\n");
    fake_notify_socket manager(dir.file("notify"));
    ASSERT_TRUE(manager.bound());
    run_result r = run_program(sim_program(), {rc});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    std::vector<std::string> seen = manager.until("STATUS=[4] error in configuration file");
    EXPECT_EQ(seen.back(), "STATUS=[4] error in configuration file");
    for (const auto& m : seen) EXPECT_NE(m, "READY=1");
}

}  // namespace
