// A server that is not running is told at once with exit status 3: no
// segment at all, a segment left by a killed server, a server that shuts
// down while qxcli polls.
#include <signal.h>

#include "qxcli_fixture.h"

namespace {

TEST(QxcliNoServer, NoSegmentGivesStatus3AtOnce)
{
    qxcli_sim sim;  // not started
    run_result r = qxcli({sim.rc(), "fetch", "DB", "10", "0", "4"});
    EXPECT_EQ(r.exit_status, 3) << r.output;
    EXPECT_NE(r.output.find("no server running for " + sim.rc()), std::string::npos) << r.output;
}

TEST(QxcliNoServer, MissingKeyFileGivesStatus3)
{
    temp_dir d;
    std::string rc = d.write("plant.rc", "SHMNAME " + d.file("no_such_key") + "\n");
    run_result r = qxcli({rc, "info"});
    EXPECT_EQ(r.exit_status, 3) << r.output;
    EXPECT_NE(r.output.find("key file " + d.file("no_such_key")), std::string::npos) << r.output;
}

TEST(QxcliNoServer, SegmentOfAKilledServerGivesStatus3)
{
    qxcli_sim sim;
    ASSERT_TRUE(sim.start());
    kill(sim.process().pid(), SIGKILL);
    ASSERT_NE(sim.process().wait_exit(5000), -1);
    run_result r = qxcli({sim.rc(), "fetch", "DB", "10", "0", "4", "--timeout", "2"});
    EXPECT_EQ(r.exit_status, 3) << r.output;
    EXPECT_NE(r.output.find("is gone, its segment is left"), std::string::npos) << r.output;
}

TEST(QxcliNoServer, ShutdownDuringAPollGivesStatus3)
{
    qxcli_sim sim;
    ASSERT_TRUE(sim.start());
    qxcli_running poll({sim.rc(), "poll", "DB", "10", "0", "2", "--every", "100"});
    ASSERT_TRUE(wait_until([&] { return poll.output().find("00 00\n") != std::string::npos; }, 10000))
        << poll.output();
    sim.process().stop();
    EXPECT_EQ(poll.wait(15000), 3) << poll.output();
    EXPECT_NE(poll.output().find("-100 server shutdown"), std::string::npos) << poll.output();
}

}  // namespace
