// The bridge's rc-file: every keyword's good and bad values, defaults, and
// the reports of bad lines with their numbers.
#include <gtest/gtest.h>

#include <ostream>

#include "bridge_config.h"
#include "printed_name.h"

namespace {

// Feeds rc-file text to the bridge's two readers and compares the verdict, the settings and the
// error records. A table gives single lines to read_bridge_line, each with a fresh configuration,
// so no row leans on an earlier one. Whole texts then go through read_bridge_config, which also
// fills in defaults and checks lines against each other.
struct line_case {
    const char* line;
    bool good;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// line_case; otherwise a failing row is printed as raw bytes.
void PrintTo(const line_case& c, std::ostream* os) { *os << (c.good ? "good: " : "bad: ") << c.line; }

class ConfigLine : public ::testing::TestWithParam<line_case> {};

TEST_P(ConfigLine, IsJudged)
{
    // The return value and the error list have to agree: a good line adds no record, a bad one at
    // least one. The 7 is just the caller's line number, which must come back in the record.
    bridge_config cfg;
    std::vector<config_error> errors;
    EXPECT_EQ(read_bridge_line(GetParam().line, 7, cfg, errors), GetParam().good) << GetParam().line;
    EXPECT_EQ(errors.empty(), GetParam().good);
    if (!errors.empty()) {
        EXPECT_EQ(errors[0].line, 7);
    }
}

// Rows sit at the edges of ranges: port 0 and 65536 fail, QOS 0 and 2 pass while -1 and 3 fail.
// Keywords and values are case-sensitive, so "broker h" and "PAYLOAD json" are bad.
INSTANTIATE_TEST_SUITE_P(
    Keywords, ConfigLine,
    ::testing::Values(
        line_case{"", true}, line_case{"   # only a comment", true},
        line_case{"BROKER 127.0.0.1", true}, line_case{"BROKER ::1 8883 # TLS", true},
        line_case{"BROKER", false}, line_case{"BROKER h 0", false}, line_case{"BROKER h 65536", false},
        line_case{"BROKER h 1883x", false}, line_case{"broker h", false},
        line_case{"GATEWAY_ID plant-1", true}, line_case{"GATEWAY_ID a/b", false},
        line_case{"GATEWAY_ID a+", false}, line_case{"TOPIC_PREFIX site/hall/gw1", true},
        line_case{"TOPIC_PREFIX site/#", false}, line_case{"TOPIC_PREFIX /x", false},
        line_case{"CLIENT_ID c1", true}, line_case{"CLIENT_ID a b", false},
        line_case{"QOS 0", true}, line_case{"QOS 2", true}, line_case{"QOS 3", false},
        line_case{"QOS -1", false}, line_case{"KEEPALIVE 4", false}, line_case{"KEEPALIVE 60", true},
        line_case{"RECONNECT_MAX 0", false}, line_case{"RECONNECT_MAX 10", true},
        line_case{"TLS_CA /etc/ssl/ca.pem", true}, line_case{"TLS_CERT c.pem", false},
        line_case{"TLS_CERT c.pem k.pem", true}, line_case{"USER bridge", true},
        line_case{"PASSWORD_FILE /etc/qx/mqtt.pass", true}, line_case{"PASSWORD_FILE", false},
        line_case{"PAYLOAD JSON", true}, line_case{"PAYLOAD PLAIN", true},
        line_case{"PAYLOAD json", false}, line_case{"MAX_PAYLOAD 15", false},
        line_case{"MAX_PAYLOAD 4096", true}, line_case{"SERVER 0 /etc/qx/sim.rc", true},
        line_case{"SERVER 10 /etc/qx/sim.rc", false}, line_case{"SERVER 0", false},
        line_case{"TAGS 0 /etc/qx/plant.tags", true}, line_case{"TAGS x /etc/qx/plant.tags", false},
        line_case{"UNKNOWN 1", false}), printed_name_and_place());

TEST(Config, DefaultsFollowTheGatewayId)
{
    bridge_config cfg;
    auto errors = read_bridge_config("GATEWAY_ID gw7\nSERVER 0 a.rc\nTAGS 0 t.csv\n", cfg);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(cfg.prefix, "qx/gw7");
    EXPECT_EQ(cfg.client_id, "qx_mqtt_gw7");
    EXPECT_EQ(cfg.qos, 1);
    EXPECT_EQ(cfg.port, 1883);
    EXPECT_EQ(cfg.payload, payload_form::json);
}

TEST(Config, EveryBadLineIsReportedWithItsNumber)
{
    bridge_config cfg;
    auto errors = read_bridge_config(
        "# bridge\nQOS 5\nSERVER 0 a.rc\nqos 1\nTAGS 3 t.csv\nUSER u\n", cfg);
    // Fatal on a wrong count, because the lines below index four records. Errors of single lines
    // come first in file order; TAGS 3 beside SERVER 0 alone gives the third.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(format_config_error(errors[0]), "  ERROR line    2: QOS 5\n  ERROR >>>>>>> QOS illegal value 5");
    EXPECT_EQ(format_config_error(errors[1]),
              "  ERROR line    4: qos 1\n  ERROR >>>>>>> cannot evaluate line: >qos 1<");
    EXPECT_EQ(errors[2].line, 0);  // the checks over the whole file
    EXPECT_NE(errors[2].text.find("server 3 has no SERVER line"), std::string::npos);
    EXPECT_NE(errors[3].text.find("USER without PASSWORD_FILE"), std::string::npos);
    EXPECT_EQ(cfg.qos, 1);  // a bad value leaves the setting
}

TEST(Config, ALongPathIsRefusedRatherThanCut)
{
    bridge_config cfg;
    std::vector<config_error> errors;
    // The path has 201 characters. A shortened path could name a different file, so the setting
    // has to stay empty.
    std::string line = "TLS_CA /" + std::string(200, 'a');
    EXPECT_FALSE(read_bridge_line(line.c_str(), 1, cfg, errors));
    EXPECT_TRUE(cfg.tls_ca.empty());
}

}  // namespace
