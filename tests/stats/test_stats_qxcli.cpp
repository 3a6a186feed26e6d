// `qxcli RC info` shows the running server's figures, as text and as JSON.
#include <gtest/gtest.h>

#include "client_fixture.h"

class QxcliFigures : public ClientTest {};

TEST_F(QxcliFigures, InfoShowsJobsBytesAndCodes)
{
    // QX_BIN_DIR must be a string literal defined by the build, as it is turned straight into a
    // std::string.
    const std::string qxcli = std::string(QX_BIN_DIR) + "/qxcli";
    ASSERT_EQ(run_program(qxcli, {sim_.rc_file(), "fetch", "DB", "10", "0", "4"}).exit_status, 0);
    // The simulator has no CPU 9, so this job ends with -23 and qxcli exits with 1. The server
    // still counts it: 2 started, codes 1 and -23 once each.
    ASSERT_EQ(run_program(qxcli, {sim_.rc_file(), "fetch", "DB", "10", "0", "4", "--cpu", "9"}).exit_status, 1);
    run_result r = run_program(qxcli, {sim_.rc_file(), "info"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("jobs fetch: 2 started, 2 ended (1: 1, -23: 1), "), std::string::npos) << r.output;
    // Only the good fetch moved data, so the total is 4 bytes, not 8.
    EXPECT_NE(r.output.find("bytes: 4 from the PLC, 0 to the PLC\n"), std::string::npos) << r.output;
    r = run_program(qxcli, {sim_.rc_file(), "info", "--json"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find(",\"figures\":{\"start_time\":"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("{\"command\":\"fetch\",\"started\":2,\"ended\":{\"1\":1,\"-23\":1}"), std::string::npos)
        << r.output;
    // The figures are the last member of the outer object, so two closing braces and a newline end
    // the text.
    EXPECT_EQ(r.output.substr(r.output.size() - 3), "}}\n") << r.output;
}
