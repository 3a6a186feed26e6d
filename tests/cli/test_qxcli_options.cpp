// The command-line conventions of qxcli: GNU long options anywhere
// (--timeout=3 too, a name's unambiguous beginning for it), -- ends them,
// --help and --version on standard output with status 0, status 2 for
// every usage error, and under --json every error is one JSON object on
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

// One line over the real program: its status, what standard output begins
// with and what standard error begins with ("" for empty). The rc-file does
// not exist, so a line that parses in full ends at "cannot read rc-file".
struct convention {
    std::vector<std::string> args;  // "RC" stands for the rc-file
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const convention& c, std::ostream* os)
{
    for (const auto& a : c.args) *os << a << ' ';
}

class QxcliConvention : public ::testing::TestWithParam<convention> {};

TEST_P(QxcliConvention, StatusAndStreams)
{
    std::vector<std::string> args;
    for (const auto& a : GetParam().args) args.push_back(a == "RC" ? "/nonexistent/plant.rc" : a);
    std::string err;
    run_result r = qxcli_apart(args, err);
    EXPECT_EQ(r.exit_status, GetParam().status) << r.output << err;
    if (GetParam().out.empty()) EXPECT_EQ(r.output, "");
    else EXPECT_EQ(r.output.rfind(GetParam().out, 0), 0u) << r.output;
    if (GetParam().err.empty()) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(err.rfind(GetParam().err, 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
}

const std::string usage = "usage: qxcli RC VERB ARGUMENT...";
const std::string version = "qxcli V 5.1.5 (";
const std::string rc_error = "qxcli: cannot read rc-file /nonexistent/plant.rc";

INSTANTIATE_TEST_SUITE_P(
    Lines, QxcliConvention,
    ::testing::Values(
        // --help and --version: standard output, status 0, whatever else the line holds.
        convention{{"--help"}, 0, usage, ""},
        convention{{"-h"}, 0, usage, ""},
        convention{{"--hel"}, 0, usage, ""},
        convention{{"RC", "fetch", "--fast", "-h"}, 0, usage, ""},
        convention{{"--version"}, 0, version, ""},
        convention{{"--vers"}, 0, version, ""},
        convention{{"RC", "info", "--cpu", "99", "--version"}, 0, version, ""},
        // An option's value after = or as the next word, its name begun.
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--timeout=0"}, 2, "", "qxcli: bad time-out '0'"},
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--timeout", "0"}, 2, "", "qxcli: bad time-out '0'"},
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--time=0"}, 2, "", "qxcli: bad time-out '0'"},
        convention{{"--cpu=1", "RC", "fetch", "DB", "10", "0", "4", "--timeout", "3"}, 2, "", rc_error},
        convention{{"RC", "info", "--js", "--cpu", "1"}, 2, "",
                   "{\"error\":\"option --cpu does not belong to info"},
        // -- ends the options: what follows is an argument.
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--", "--hex"}, 2, "",
                   "qxcli: fetch: unexpected argument '--hex'"},
        convention{{"RC", "write", "DB", "10", "0", "--bytes", "--", "-1", "--help"}, 2, "",
                   "qxcli: bad byte value '--help'"},
        convention{{"--", "--help"}, 2, "", "qxcli: no verb given"},
        // Every usage error: status 2 and the reason.
        convention{{}, 2, "", "qxcli: no rc-file and verb given"},
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--timeout"}, 2, "",
                   "qxcli: option --timeout needs a value"},
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--fast=1"}, 2, "", "qxcli: unknown option '--fast'"},
        convention{{"RC", "fetch", "DB", "10", "0", "4", "-x"}, 2, "", "qxcli: unknown option '-x'"},
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--hex=1"}, 2, "", "qxcli: option --hex takes no value"},
        convention{{"--help=1"}, 2, "", "qxcli: option --help takes no value"},
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--c", "1"}, 2, "",
                   "qxcli: ambiguous option '--c' (--cpu, --count)"},
        convention{{"RC", "fetch", "DB", "10", "0", "4", "--hex", "--words"}, 2, "",
                   "qxcli: choose one of --hex, --words and --json"},
        convention{{"RC", "write", "DB", "10", "0", "1", "--bytes", "--hex"}, 2, "",
                   "qxcli: write: choose one of --bytes, --hex, --words and --json"}),
    printed_name_and_place());

}  // namespace
