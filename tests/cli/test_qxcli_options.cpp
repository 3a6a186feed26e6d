// The command-line conventions of qxcli: GNU long options anywhere
// (--timeout=3 too), -- ends them, --help and --version on standard output
// with status 0, and under --json every error is one JSON object on
// standard error.
#include "qxcli_fixture.h"
#include "printed_name.h"

namespace {

TEST_F(QxcliTest, LongOptionsWithEqualsAndBeforeTheRcFile)
{
    // Without the -- the value -1 would be taken for an option. As bytes, -1 and 2 are stored as
    // ff 02, which the fetch below reads as the single word 0xff02.
    ASSERT_EQ(qxcli({sim_.rc(), "write", "DB", "10", "0", "--bytes", "--cpu=0", "--", "-1", "2"}).exit_status, 0);
    run_result r = qxcli({"--timeout=3", sim_.rc(), "fetch", "--words", "DB", "10", "0", "2", "--lang=de"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.output, "0xff02\n");
}

TEST_F(QxcliTest, JsonErrorOfAFailedJobCarriesCodeAndText)
{
    std::string err;
    // The two output streams are captured apart here, so the test can show that a failed job
    // leaves standard output empty and a script reading it gets no half result.
    run_result r = qxcli_apart({sim_.rc(), "fetch", "DB", "20", "0", "4", "--cpu", "4", "--json"}, err);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, "");
    // The first member holds the same message as the plain error line without its "qxcli: "
    // prefix; code and text repeat its parts so that a script need not take it apart.
    EXPECT_EQ(err,
              "{\"error\":\"fetch DB 20 0: -23 requested data block not existing or not accessible\","
              "\"code\":-23,\"text\":\"requested data block not existing or not accessible\"}\n");
}

TEST(QxcliOptions, JsonErrorOfABadLineHasNoCode)
{
    std::string err;
    // The rc-file does not exist, yet the error is about --cpu: the options are checked against
    // the verb before the file is opened. The second call has a good line and therefore gets as
    // far as the missing file.
    run_result r = qxcli_apart({"/nonexistent/plant.rc", "info", "--json", "--cpu", "1"}, err);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(err,
              "{\"error\":\"option --cpu does not belong to info (qxcli --help shows the usage)\","
              "\"code\":null,\"text\":null}\n");
    r = qxcli_apart({"/nonexistent/plant.rc", "info", "--json"}, err);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(err.rfind("{\"error\":\"cannot read rc-file /nonexistent/plant.rc", 0), 0u) << err;
}

TEST(QxcliOptions, HelpAndVersionOnStandardOutput)
{
    // The second line has a missing rc-file, an unknown option and an incomplete fetch; -h still
    // wins over all of them and gives status 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"/nonexistent/plant.rc", "fetch", "--fast", "-h"}}) {
        std::string err;
        run_result r = qxcli_apart(args, err);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(err, "");
        EXPECT_NE(r.output.find("qxcli RC fetch DB|DX N START COUNT"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("-- ends the options"), std::string::npos) << r.output;
    }
    std::string err;
    run_result r = qxcli_apart({"--version"}, err);
    EXPECT_EQ(r.exit_status, 0);
    // Only the start is compared; what stands in the parentheses is left open.
    EXPECT_EQ(r.output.rfind("qxcli V 5.1.5 (", 0), 0u) << r.output;
    EXPECT_EQ(err, "");
}

struct bad_option {
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const bad_option& b, std::ostream* os)
{
    for (const auto& a : b.args) *os << a << ' ';
}

class QxcliBadOption : public ::testing::TestWithParam<bad_option> {};

TEST_P(QxcliBadOption, RefusedWithStatus2)
{
    std::vector<std::string> args{"/nonexistent/plant.rc"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    run_result r = qxcli(args);
    EXPECT_EQ(r.exit_status, 2) << r.output;
    // The message must follow directly on "qxcli: ", but more text may come after it, such as the
    // hint at --help.
    EXPECT_EQ(r.output.rfind("qxcli: " + GetParam().message, 0), 0u) << r.output;
}

// A -- turns the following --hex into a plain argument, which fetch has no place for. An unknown
// option is named without its value, and a flag given a value, as in --hex=1, is reported as
// unknown in the same way. Two formats in one line are refused rather than letting the last one
// count.
INSTANTIATE_TEST_SUITE_P(
    Lines, QxcliBadOption,
    ::testing::Values(
        bad_option{{"fetch", "DB", "10", "0", "4", "--timeout=0"}, "bad time-out '0'"},
        bad_option{{"fetch", "DB", "10", "0", "4", "--", "--hex"}, "fetch: unexpected argument '--hex'"},
        bad_option{{"fetch", "DB", "10", "0", "4", "--fast=1"}, "unknown option '--fast'"},
        bad_option{{"fetch", "DB", "10", "0", "4", "-x"}, "unknown option '-x'"},
        bad_option{{"fetch", "DB", "10", "0", "4", "--hex=1"}, "unknown option '--hex'"},
        bad_option{{"write", "DB", "10", "0", "1", "--bytes", "--hex"},
                   "write: choose one of --bytes, --hex, --words and --json"}), printed_name());

}  // namespace
