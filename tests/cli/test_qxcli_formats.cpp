// What fetch prints in a format, write takes in that format, and on
// standard input with no option in any format, and puts back as the very
// bytes fetched; a value that does not parse in the chosen format, or on
// standard input is not as fetch prints it, is refused with status 2 and
// nothing is written.
#include "qxcli_fixture.h"
#include "printed_name.h"

namespace {

// Bytes whose hex form looks decimal too (12 34 05 10 99), and others.
const std::string source_bytes = "0x12 0x34 0x05 0x10 0x99 0x0c 0xab 0x00 0xff 0x80";
const std::string source_hex = "12 34 05 10 99 0c ab 00 ff 80\n";

struct round_trip {
    std::string fetch_format;  // "" for fetch's default
    std::string write_format;  // "" for write's default on standard input
};

void PrintTo(const round_trip& r, std::ostream* os)
{
    *os << "fetch " << r.fetch_format << " | write " << r.write_format;
}

class QxcliRoundTrip : public QxcliTest, public ::testing::WithParamInterface<round_trip> {};

std::vector<std::string> with(std::vector<std::string> args, const std::string& option)
{
    if (!option.empty()) args.push_back(option);
    return args;
}

TEST_P(QxcliRoundTrip, WriteTakesWhatFetchPrints)
{
    run_result r = qxcli({sim_.rc(), "write", "DB", "10", "0", "--bytes"}, source_bytes);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    run_result fetched = qxcli(with({sim_.rc(), "fetch", "DB", "10", "0", "10"}, GetParam().fetch_format));
    ASSERT_EQ(fetched.exit_status, 0) << fetched.output;
    r = qxcli(with({sim_.rc(), "write", "DB", "12", "2"}, GetParam().write_format), fetched.output);
    ASSERT_EQ(r.exit_status, 0) << fetched.output << r.output;
    r = qxcli({sim_.rc(), "fetch", "DB", "12", "0", "14"});
    // Nothing before or after the ten bytes.
    EXPECT_EQ(r.output, "00 00 " + source_hex.substr(0, source_hex.size() - 1) + " 00 00\n")
        << "written from: " << fetched.output;
}

INSTANTIATE_TEST_SUITE_P(Formats, QxcliRoundTrip,
                         ::testing::Values(round_trip{"", ""}, round_trip{"", "--hex"},
                                           round_trip{"--hex", ""}, round_trip{"--hex", "--hex"},
                                           round_trip{"--words", "--words"}, round_trip{"--words", ""},
                                           round_trip{"--json", "--json"}, round_trip{"--json", ""}),
                         printed_name());

// The reported case: hex bytes that read as decimal words too.
TEST_F(QxcliTest, PipeWithNoOptionWritesExactlyTheBytesFetched)
{
    ASSERT_EQ(qxcli({sim_.rc(), "write", "DB", "10", "0", "0x1234", "0x5678"}).exit_status, 0);
    run_result fetched = qxcli({sim_.rc(), "fetch", "DB", "10", "0", "4"});
    ASSERT_EQ(fetched.output, "12 34 56 78\n");
    run_result r = qxcli({sim_.rc(), "write", "DB", "11", "0"}, fetched.output);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(qxcli({sim_.rc(), "fetch", "DB", "11", "0", "8"}).output, "12 34 56 78 00 00 00 00\n");
}

// Values typed on the command line stay words, and --words takes decimal
// words from standard input as before.
TEST_F(QxcliTest, DecimalWordsOnTheCommandLineAndWithWords)
{
    ASSERT_EQ(qxcli({sim_.rc(), "write", "DB", "10", "0", "12", "34"}).exit_status, 0);
    ASSERT_EQ(qxcli({sim_.rc(), "write", "DB", "10", "4", "--words"}, "1\n-1\n").exit_status, 0);
    EXPECT_EQ(qxcli({sim_.rc(), "fetch", "DB", "10", "0", "8"}).output, "00 0c 00 22 00 01 ff ff\n");
}

struct refused_values {
    std::string format;
    std::string values;
    std::string message;
};

void PrintTo(const refused_values& r, std::ostream* os) { *os << r.format << " " << r.values; }

class QxcliRefusedValues : public QxcliTest, public ::testing::WithParamInterface<refused_values> {};

TEST_P(QxcliRefusedValues, Status2AndNothingWritten)
{
    ASSERT_EQ(qxcli({sim_.rc(), "write", "DB", "10", "0", "0x1111"}).exit_status, 0);
    run_result r = qxcli(with({sim_.rc(), "write", "DB", "10", "0"}, GetParam().format), GetParam().values);
    EXPECT_EQ(r.exit_status, 2) << r.output;
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
    EXPECT_EQ(qxcli({sim_.rc(), "fetch", "DB", "10", "0", "4"}).output, "11 11 00 00\n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, QxcliRefusedValues,
    ::testing::Values(
        // fetch's default output where write --bytes reads decimal.
        refused_values{"--bytes", "12 34 05 10\n", "bad byte value '05'"},
        // On standard input with no option: only what fetch prints.
        refused_values{"", "1 2\n", "values on standard input are not as fetch prints them: '1'"},
        refused_values{"", "-5 6\n", "not as fetch prints them: '-5'"},
        refused_values{"", "0x12 0x34\n", "not as fetch prints them: '0x12'"},
        refused_values{"", "12 34 5\n", "bad value '5' on standard input"},
        refused_values{"", "12 345\n", "bad value '345' on standard input"},
        refused_values{"", "12 0x1234\n", "bad value '0x1234' on standard input"},
        refused_values{"", "0x1234 12\n", "bad value '12' on standard input"},
        refused_values{"", "12 3g\n", "bad value '3g' on standard input"},
        refused_values{"", "{\"data\":[1,256]}\n", "bad JSON byte 256"},
        refused_values{"--words", "00 00 12 34\n", "bad word value '00'"},
        refused_values{"--hex", "12 3g\n", "bad hex byte '3g'"},
        refused_values{"--hex", "12 123\n", "bad hex byte '123'"},
        refused_values{"--words", "0x1234 0x10000\n", "bad word value '0x10000'"},
        refused_values{"--json", "{\"data\":[1,256]}\n", "bad JSON byte 256"},
        refused_values{"--json", "{\"data\":[1,2]\n", "bad JSON values"},
        refused_values{"--json", "{\"count\":3,\"data\":[1,2]}\n", "is not the number of bytes"},
        refused_values{"--json", "{\"data\":[1]}\n{\"data\":[2]}\n", "bad JSON values"},
        // Under --json the error itself is JSON.
        refused_values{"--json", "[1,\"2\"]\n", "{\"error\":\"bad JSON byte \\\"2\\\" (0..255)\""}), printed_name());

}  // namespace
