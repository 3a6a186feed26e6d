// Fetch, write, poll and info against a real qxx_sim: what a script reads
// back, the result texts of failed jobs and their exit statuses, and the
// job block given back at the end of every run.
#include <signal.h>

#include "qxcli_fixture.h"
#include "printed_name.h"

namespace {

// Runs qxcli and expects status 0. The check does not stop the test, so the caller still gets the
// result and its own comparison of the output is reported as well.
run_result ok(const std::vector<std::string>& args, const std::string& stdin_text = "")
{
    run_result r = qxcli(args, stdin_text);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    return r;
}

TEST_F(QxcliTest, WordsWrittenReadBackInEveryFormat)
{
    // Words go out high byte first from byte 2 on, so bytes 0 and 1 stay 00; -1 is stored as ff
    // ff.
    ok({sim_.rc(), "write", "DB", "10", "2", "0x1234", "0xabcd", "-1"});
    EXPECT_EQ(ok({sim_.rc(), "fetch", "DB", "10", "0", "8"}).output, "00 00 12 34 ab cd ff ff\n");
    EXPECT_EQ(ok({sim_.rc(), "fetch", "DB", "10", "2", "4", "--words"}).output, "0x1234 0xabcd\n");
    // The JSON data are decimal bytes, not words: 0x12 is 18 and 0x34 is 52.
    EXPECT_EQ(ok({sim_.rc(), "fetch", "DB", "10", "2", "2", "--json"}).output,
              "{\"type\":\"DB\",\"db\":10,\"cpu\":0,\"start\":2,\"count\":2,\"data\":[18,52]}\n");
    EXPECT_TRUE(sim_.all_blocks_free());
}

TEST_F(QxcliTest, BytesFromStandardInputOnAnotherCpuAndDx)
{
    // Blanks, commas and line ends all separate values, and a byte may be hex or negative: -128
    // becomes 80. The write starts at byte 1, which leaves byte 0 at 00 in the fetch below.
    ok({sim_.rc(), "write", "DX", "10", "1", "--bytes", "--cpu", "1"}, "1, 2\n0xff -128\n");
    // DX 10 is the simulator's DB 266 of the same CPU.
    EXPECT_EQ(ok({sim_.rc(), "fetch", "DB", "266", "0", "5", "--cpu", "1"}).output,
              "00 01 02 ff 80\n");
}

TEST_F(QxcliTest, WordsFetchedFeedAWrite)
{
    ok({sim_.rc(), "write", "DB", "11", "0", "0x0102", "0x0304"});
    std::string words = ok({sim_.rc(), "fetch", "DB", "11", "0", "4", "--words"}).output;
    // The fetched words arrive on standard input and no format option is given, so this relies on
    // words being the default of write.
    ok({sim_.rc(), "write", "DB", "12", "0"}, words);
    EXPECT_EQ(ok({sim_.rc(), "fetch", "DB", "12", "0", "4"}).output, "01 02 03 04\n");
}

TEST_F(QxcliTest, PollPrintsOneLinePerPeriodAndStopsAfterCount)
{
    ok({sim_.rc(), "write", "DB", "10", "0", "0x4142"});
    // 100 is the shortest period accepted; 99 is refused as a bad command line.
    run_result r = ok({sim_.rc(), "poll", "DB", "10", "0", "2", "--every", "100", "--count", "3"});
    EXPECT_EQ(r.output, "41 42\n41 42\n41 42\n");
    EXPECT_TRUE(wait_until([&] { return sim_.all_blocks_free(); }, 5000));
}

TEST_F(QxcliTest, SigintEndsAPollCleanly)
{
    qxcli_running poll({sim_.rc(), "poll", "DB", "10", "0", "2", "--every", "100", "--json"});
    // "]}" and a line end close one complete JSON object, so the signal is sent only once the poll
    // is really running and not while it is still starting.
    ASSERT_TRUE(wait_until([&] { return poll.output().find("]}\n") != std::string::npos; }, 10000))
        << poll.output();
    kill(poll.pid(), SIGINT);
    // A process killed by the signal would not exit with 0: the poll has to catch SIGINT, end its
    // job and leave by itself, which is also what gives the block back.
    EXPECT_EQ(poll.wait(10000), 0) << poll.output();
    EXPECT_TRUE(wait_until([&] { return sim_.all_blocks_free(); }, 5000));
}

TEST_F(QxcliTest, InfoNamesTheServer)
{
    run_result r = ok({sim_.rc(), "info"});
    EXPECT_NE(r.output.find("server:  qxx_sim\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("version: V 5.1.5\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("pid:     " + std::to_string(sim_.process().pid()) + "\n"),
              std::string::npos)
        << r.output;
    r = ok({sim_.rc(), "info", "--json"});
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(r.output.rfind("{\"server\":\"qxx_sim\",\"version\":\"V 5.1.5\"", 0), 0u) << r.output;
}

// One command line after the rc-file, the exit status it must give and the message without its
// "qxcli: " prefix.
struct failed_job {
    std::vector<std::string> args;
    int status;
    std::string message;
};

// GoogleTest finds this overload by the type of its argument and prints the arguments of the
// failing case with it.
void PrintTo(const failed_job& f, std::ostream* os)
{
    for (const auto& a : f.args) *os << a << ' ';
}

class QxcliFailedJob : public ::testing::TestWithParam<failed_job> {
protected:
    // DB 20 may be read but not written.
    QxcliFailedJob() : sim_("RESTRICTED_ACCESS\nACCESS R DB 20\n") {}
    void SetUp() override { ASSERT_TRUE(sim_.start()) << sim_.process().output(); }
    qxcli_sim sim_;
};

// The output is compared as a whole, so a second line or any stray text fails the case too; the
// job block has to be free even though the job failed.
TEST_P(QxcliFailedJob, ResultTextAndStatus)
{
    std::vector<std::string> args{sim_.rc()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    run_result r = qxcli(args);
    EXPECT_EQ(r.exit_status, GetParam().status) << r.output;
    EXPECT_EQ(r.output, "qxcli: " + GetParam().message + "\n");
    EXPECT_TRUE(sim_.all_blocks_free());
}

// The access line lets DB 20 be read, so its fetch on CPU 4 gets past the permission check and
// fails with -23, while writing it gives -71. DB 21 has no access line and already its fetch is
// refused with -70. Status 1 stands for a failed job, 2 for a call refused beforehand.
INSTANTIATE_TEST_SUITE_P(
    Jobs, QxcliFailedJob,
    ::testing::Values(
        failed_job{{"fetch", "DB", "20", "0", "4", "--cpu", "4"}, 1,
                   "fetch DB 20 0: -23 requested data block not existing or not accessible"},
        failed_job{{"fetch", "DB", "20", "0", "4", "--cpu", "4", "--lang", "de"}, 1,
                   "fetch DB 20 0: -23 Datenbaustein existiert nicht oder nicht zugreifbar"},
        failed_job{{"write", "DB", "20", "0", "1"}, 1,
                   "write DB 20 0: -71 RESTRICTED_ACCESS: no permission to write to this DB"},
        failed_job{{"fetch", "DB", "21", "0", "2", "--lang", "de"}, 1,
                   "fetch DB 21 0: -70 RESTRICTED_ACCESS: kein Leserecht fuer diesen DB"},
        // Below the lowest DB number of the rc-file: refused before any job.
        failed_job{{"fetch", "DB", "1", "0", "2"}, 2, "fetch DB 1 0: -5 dbnr wrong"}), printed_name());

}  // namespace
