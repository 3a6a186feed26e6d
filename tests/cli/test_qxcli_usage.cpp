// Bad command lines: exit status 2 and one line that names the fault,
// before the rc-file is even read (the rc-file here does not exist).
#include "qxcli_fixture.h"
#include "printed_name.h"

namespace {

// One refused command line and the text its error message has to contain.
struct bad_line {
    // The words after the rc-file name, which the test puts in front itself. An empty list
    // therefore runs qxcli with the rc-file alone, the "no verb given" case.
    std::vector<std::string> args;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// bad_line. Without it a failing case would be shown as raw bytes.
void PrintTo(const bad_line& b, std::ostream* os)
{
    for (const auto& a : b.args) *os << a << ' ';
}

// The plain TESTs below carry the same suite name without using this class. That works because the
// parameterised cases are registered as "Lines/QxcliUsage", a separate suite.
class QxcliUsage : public ::testing::TestWithParam<bad_line> {};

TEST_P(QxcliUsage, RefusedWithOneLineAndStatus2)
{
    // A missing rc-file also gives status 2, as the last test shows, so it is the message that
    // proves the command line was judged first.
    std::vector<std::string> args{"/nonexistent/plant.rc"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    run_result r = qxcli(args);
    EXPECT_EQ(r.exit_status, 2) << r.output;
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
    // The first newline must also be the last character. For empty output both sides wrap to npos
    // and agree, so it is the message check above that catches silence.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
    // With start position 0, rfind looks at the beginning of the text alone, which makes this a
    // "starts with" test.
    EXPECT_EQ(r.output.rfind("qxcli: ", 0), 0u) << r.output;
}

// Several rows sit just outside a limit: 65536 for a DB number, -32769 and 0x10000 for a 16-bit
// word, 256 for a byte. COUNT 65535 is refused by itself, while 65534 gets through and fails on
// the sum, 100 + 65534 = 65634. '1O' ends in a letter, so a number has to be read to its end.
INSTANTIATE_TEST_SUITE_P(
    Lines, QxcliUsage,
    ::testing::Values(
        bad_line{{}, "no verb given"},
        bad_line{{"peek", "DB", "10", "0", "4"}, "unknown verb 'peek'"},
        bad_line{{"read", "DB", "10", "0", "4"}, "read takes tag addresses such as DB10.DBW4:INT"},
        bad_line{{"fetch", "DB", "10", "0"}, "fetch needs DB|DX N START COUNT"},
        bad_line{{"fetch", "DQ", "10", "0", "4"}, "bad block type 'DQ'"},
        bad_line{{"fetch", "DB", "65536", "0", "4"}, "bad DB number '65536'"},
        bad_line{{"fetch", "DB", "-1", "0", "4"}, "bad DB number '-1'"},
        bad_line{{"fetch", "DB", "1O", "0", "4"}, "bad DB number '1O'"},
        bad_line{{"fetch", "DB", "10", "65534", "1"}, "bad START '65534'"},
        bad_line{{"fetch", "DB", "10", "0", "0"}, "bad COUNT '0'"},
        bad_line{{"fetch", "DB", "10", "0", "65535"}, "bad COUNT '65535'"},
        bad_line{{"fetch", "DB", "10", "100", "65534"}, "goes past byte 65535"},
        bad_line{{"fetch", "DB", "10", "0", "4", "5"}, "unexpected argument '5'"},
        bad_line{{"fetch", "DB", "10", "0", "3", "--words"}, "--words needs an even COUNT"},
        bad_line{{"fetch", "DB", "10", "0", "4", "--cpu", "16"}, "bad CPU number '16'"},
        bad_line{{"fetch", "DB", "10", "0", "4", "--cpu"}, "option --cpu needs a value"},
        bad_line{{"fetch", "DB", "10", "0", "4", "--bytes"}, "option --bytes does not belong to fetch"},
        bad_line{{"fetch", "DB", "10", "0", "4", "--fast"}, "unknown option '--fast'"},
        bad_line{{"fetch", "DB", "10", "0", "4", "--timeout", "0"}, "bad time-out '0'"},
        bad_line{{"fetch", "DB", "10", "0", "4", "--lang", "fr"}, "bad language 'fr'"},
        bad_line{{"write", "DB", "10", "0", "0x10000"}, "bad word value '0x10000'"},
        bad_line{{"write", "DB", "10", "0", "-32769"}, "bad word value '-32769'"},
        bad_line{{"write", "DB", "10", "0", "0x12", "0x"}, "bad word value '0x'"},
        bad_line{{"write", "DB", "10", "0", "256", "--bytes"}, "bad byte value '256'"},
        bad_line{{"write", "DB", "10", "65534", "1", "--bytes"}, "bad START '65534'"},
        bad_line{{"write", "DB", "10", "65533", "1", "2", "3", "--bytes"}, "goes past byte 65535"},
        bad_line{{"poll", "DB", "10", "0", "4", "--every", "99"}, "bad poll period '99'"},
        bad_line{{"poll", "DB", "10", "0", "4", "--count", "0"}, "bad poll count '0'"},
        bad_line{{"info", "now"}, "info takes no arguments"},
        bad_line{{"info", "--cpu", "1"}, "option --cpu does not belong to info"}), printed_name());

// With no VALUE on the command line the words come from standard input. The first line is good and
// the second is not, so one good value does not get the rest accepted.
TEST(QxcliUsage, BadValuesFromStandardInputAreRefusedToo)
{
    run_result r = qxcli({"/nonexistent/plant.rc", "write", "DB", "10", "0"}, "0x1234\nzz\n");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.output.find("bad value 'zz' on standard input"), std::string::npos) << r.output;
}

// Help needs no rc-file. One of the texts searched for has a line break inside, so rewrapping the
// help breaks this test even when the words stay the same.
TEST(QxcliUsage, HelpShowsTheUsageAndSucceeds)
{
    run_result r = qxcli({"--help"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("qxcli RC poll DB|DX N START COUNT"), std::string::npos) << r.output;
    // The defaults of the data formats, which a pipe of fetch into write relies on.
    for (const char* said : {"fetch and poll print hex bytes by default",
                             "write takes VALUEs as 16-bit words by default",
                             "standard input, where by default it\ntakes what fetch prints"})
        EXPECT_NE(r.output.find(said), std::string::npos) << said;
}

// The command line is correct here, so the run gets as far as the rc-file. The status equals that
// of a usage error, and the message tells the two apart.
TEST(QxcliUsage, MissingRcFileIsAConfigurationError)
{
    run_result r = qxcli({"/nonexistent/plant.rc", "info"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.output.find("cannot read rc-file /nonexistent/plant.rc"), std::string::npos)
        << r.output;
}

}  // namespace
