// Starts under conditions an operator does not plan for: standard streams
// closed or leading nowhere, an rc-file that is no regular file, an rc-file
// name too long for the server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_client.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct stream_case {
    const char* name;
    server_stdout how;
};

class StandardStreams : public testing::TestWithParam<stream_case> {};

// The log goes nowhere, but the server runs as usual, its rc-file stays
// as it was and its exit routine removes segment and lock file.
TEST_P(StandardStreams, ServerRunsAndLeavesItsRcFileAlone)
{
    sim_server srv("DEBUG 2\nSIMBLOCK\nGENDB CPU 0 DB 7 SIZE 100\nEND\n");
    std::string before = read_file(srv.rc);
    srv.proc.set_stdout(GetParam().how);
    ASSERT_TRUE(srv.proc.start()) << srv.proc.output();
    EXPECT_EQ(run_job(srv.seg(), mbox_open(srv.seg(), 4711), {CMD_FETCH, 'D', 7, 0, 10, 0}), 1);
    EXPECT_EQ(srv.proc.stop(), 1);
    EXPECT_EQ(read_file(srv.rc), before);
    EXPECT_FALSE(segment_exists(srv.rc));
    EXPECT_NE(access(srv.proc.lock_file().c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StandardStreams,
                         testing::Values(stream_case{"stdout_closed", server_stdout::closed},
                                         stream_case{"all_closed", server_stdout::all_closed},
                                         stream_case{"stdout_reader_gone", server_stdout::broken_pipe}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
