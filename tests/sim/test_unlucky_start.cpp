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

void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }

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
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A FIFO would block the read for ever, /dev/zero never ends: only a
// regular file is read; anything else is refused at once.
TEST(RcFileKind, NoRegularFileIsRefusedAtOnce)
{
    temp_dir dir;
    std::string fifo = dir.file("fifo.rc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string link_to_zero = dir.file("zero.rc");
    ASSERT_EQ(symlink("/dev/zero", link_to_zero.c_str()), 0);
    std::string directory = dir.file("dir.rc");
    ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
    for (const std::string& rc : {fifo, std::string("/dev/zero"), link_to_zero, directory}) {
        for (bool info : {false, true}) {
            SCOPED_TRACE(rc + (info ? " with -v" : ""));
            std::vector<std::string> args = {rc};
            if (info) args.insert(args.begin(), "-v");
            run_result r = run_program(sim_program(), args, 8000);
            EXPECT_EQ(r.exit_status, 1) << r.output;
            EXPECT_TRUE(contains(r.output, " [3] file \"" + rc + "\" exists but")) << r.output;
            EXPECT_TRUE(contains(r.output, "   no permissions to read and write")) << r.output;
            EXPECT_NE(access(lock_path_for(rc).c_str(), F_OK), 0);
        }
    }
    // A symbolic link to a regular rc-file is an ordinary way to name it.
    std::string real = write_sim_rc(dir.path(), "DEBUG 1\n");
    std::string link_to_real = dir.file("link.rc");
    ASSERT_EQ(symlink(real.c_str(), link_to_real.c_str()), 0);
    run_result r = run_program(sim_program(), {"-v", link_to_real});
    EXPECT_EQ(r.exit_status, 255) << r.output;
    EXPECT_TRUE(contains(r.output, "Debuglevel")) << r.output;
}

// A name cut to the buffer's size could name another, existing file: here
// the first 511 characters name a good rc-file, the whole name nothing.
TEST(RcFileName, LongerThanTheBufferIsABadCommandLine)
{
    temp_dir dir;
    std::string d1 = dir.file(std::string(200, 'd'));
    std::string d2 = d1 + "/" + std::string(200, 'e');
    ASSERT_EQ(mkdir(d1.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(d2.c_str(), 0777), 0);
    std::string cut = d2 + "/" + std::string(511 - d2.size() - 1, 'r');
    ASSERT_EQ(cut.size(), 511u);
    write_sim_rc(d2, "");
    ASSERT_EQ(rename((d2 + "/sim.rc").c_str(), cut.c_str()), 0);
    std::string whole = cut + "_is_the_name";

    run_result r = run_program(sim_program(), {"-v", whole});
    EXPECT_EQ(r.exit_status, 255) << r.output;
    EXPECT_TRUE(contains(r.output, " [1] the name of the rc-file is longer than 511 characters")) << r.output;
    EXPECT_TRUE(contains(r.output, " [1] wrong commandline parameters, server aborted")) << r.output;
    EXPECT_FALSE(contains(r.output, "reading configuration file")) << r.output;

    // 511 characters still fit.
    run_result fits = run_program(sim_program(), {"-v", cut});
    EXPECT_EQ(fits.exit_status, 255) << fits.output;
    EXPECT_TRUE(contains(fits.output, " [2] reading configuration file \"" + cut + "\"")) << fits.output;
}

}  // namespace
