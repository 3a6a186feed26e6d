// Value and result payloads, and the checks of /set payloads.
#include <gtest/gtest.h>

#include <string>

#include "payload.h"
#include "poll_plan.h"
#include "write_dedup.h"

namespace {

tag_address address(const char* text)
{
    tag_address a;
    std::string error;
    EXPECT_TRUE(parse_tag_address(text, a, error)) << error;
    return a;
}

TEST(Payload, JsonCarriesValueTimeQualityCodeAndText)
{
    tag_value v;
    v.kind = value_kind::real;
    v.d = 0.1f;
    EXPECT_EQ(value_payload(payload_form::json, true, v, 0, "", 1768555800123),
              "{\"value\":0.1,\"ts\":\"2026-01-16T09:30:00.123Z\",\"quality\":\"good\",\"code\":0,\"text\":\"\"}");
    EXPECT_EQ(value_payload(payload_form::json, false, v, -100, "server \"gone\"", 0),
              "{\"value\":null,\"ts\":\"1970-01-01T00:00:00.000Z\",\"quality\":\"bad\",\"code\":-100,"
              "\"text\":\"server \\\"gone\\\"\"}");
    v.kind = value_kind::integer;
    v.i = -7;
    EXPECT_EQ(value_payload(payload_form::plain, true, v, 0, "", 0), "-7");
    EXPECT_EQ(value_payload(payload_form::plain, false, v, -32, "no connection", 0), "bad -32 no connection");
    EXPECT_EQ(result_payload(2, ""), "{\"code\":2,\"text\":\"\"}");
}

struct set_case {
    const char* address;
    std::string payload;
    int code;  // 0: accepted
    double value;
};

class SetPayload : public ::testing::TestWithParam<set_case> {};

TEST_P(SetPayload, IsCheckedAgainstTheTag)
{
    const auto& c = GetParam();
    set_request r = parse_set_payload(c.payload.data(), c.payload.size(), 4096, address(c.address));
    EXPECT_EQ(r.ok, c.code == 0) << c.payload << ": " << r.error;
    EXPECT_EQ(r.code, c.code) << c.payload;
    if (r.ok) {
        EXPECT_DOUBLE_EQ(r.value.number(), c.value);
    } else {
        EXPECT_FALSE(r.error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetPayload,
    ::testing::Values(
        set_case{"DB1.DBW0:INT", "12", 0, 12}, set_case{"DB1.DBW0:INT", "{\"value\": -5}", 0, -5},
        set_case{"DB1.DBW0:INT", " 7\n", 0, 7}, set_case{"DB1.DBW0:INT", "12.0", 0, 12},
        set_case{"DB1.DBW0:INT", "12.5", set_wrong_value, 0},
        set_case{"DB1.DBW0:INT", "32768", set_wrong_value, 0},
        set_case{"DB1.DBW0:INT", "99999999999999999999", set_wrong_value, 0},
        set_case{"DB1.DBW0:INT", "\"12\"", set_wrong_value, 0},
        set_case{"DB1.DBW0:INT", "true", set_wrong_value, 0},
        set_case{"DB1.DBW0:INT", "[1]", set_wrong_value, 0},
        set_case{"DB1.DBW0:INT", "{\"value\": 1", set_bad_payload, 0},
        set_case{"DB1.DBW0:INT", "{\"val\": 1}", set_bad_payload, 0},
        set_case{"DB1.DBW0:INT", "{\"value\": 1, \"x\": 2}", set_bad_payload, 0},
        set_case{"DB1.DBW0:INT", "", set_bad_payload, 0},
        set_case{"DB1.DBW0:INT", "twelve", set_bad_payload, 0},
        set_case{"DB1.DBW0:INT", std::string("1\0", 2), set_bad_payload, 0},
        set_case{"DB1.DBW0", "-1", set_wrong_value, 0}, set_case{"DB1.DBW0", "65535", 0, 65535},
        set_case{"DB1.DBD0:REAL", "2.5", 0, 2.5}, set_case{"DB1.DBD0:REAL", "1e39", set_wrong_value, 0},
        set_case{"DB1.DBD0:REAL", "{\"value\": 3}", 0, 3},
        set_case{"DB1.DBX0.1", "true", 0, 1}, set_case{"DB1.DBX0.1", "0", 0, 0},
        set_case{"DB1.DBX0.1", "on", 0, 1}, set_case{"DB1.DBX0.1", "2", set_wrong_value, 0},
        set_case{"DB1.DBW0:INT", std::string(5000, '1'), set_too_long, 0}));

TEST(SetPayload, LengthIsJudgedBeforeAnyByteIsRead)
{
    // The inbox keeps max + 1 bytes of a 1 MiB payload; the parse sees the full length.
    std::string kept(4097, ' ');
    set_request r = parse_set_payload(kept.data(), 1 << 20, 4096, address("DB1.DBW0:INT"));
    EXPECT_EQ(r.code, set_too_long);
}

TEST(WriteDedup, ARedeliveryIsWrittenOnce)
{
    write_dedup d(60000, 4);
    EXPECT_TRUE(d.first_time(7, "p/a/set", "1", 0));
    EXPECT_FALSE(d.first_time(7, "p/a/set", "1", 10));     // the broker's second delivery
    EXPECT_TRUE(d.first_time(8, "p/a/set", "1", 20));      // the same value again, a new message
    EXPECT_TRUE(d.first_time(7, "p/a/set", "2", 30));      // an id reused for another message
    EXPECT_TRUE(d.first_time(0, "p/a/set", "1", 40));      // QoS 0 has no id
    EXPECT_TRUE(d.first_time(0, "p/a/set", "1", 50));
    EXPECT_TRUE(d.first_time(8, "p/a/set", "1", 70000));   // out of the window
}

TEST(PollPlan, TagsOfOneBlockAndIntervalShareJobs)
{
    std::vector<bridge_tag> tags;
    auto add = [&](const char* a, int interval, int server = 0, int cpu = 0) {
        bridge_tag t;
        t.name = "t" + std::to_string(tags.size());
        t.addr = address(a);
        t.interval_ms = interval;
        t.server = server;
        t.cpu = cpu;
        tags.push_back(t);
    };
    add("DB1.DBW0", 100);
    add("DB1.DBD40:REAL", 100);   // gap 38: a job of its own
    add("DB1.DBX3.1", 100);       // inside the first range
    add("DB1.DBB43", 100);        // next to the REAL: odd end rounds up
    add("DB1.DBW4", 1000);        // another interval
    add("DB1.DBW4", 100, 0, 1);   // another CPU
    add("DB1.DBW8000", 100);      // beyond the 4096 bytes of one job
    auto plan = plan_polls(tags);
    ASSERT_EQ(plan.size(), 5u);
    EXPECT_EQ(plan[0].start, 0);
    EXPECT_EQ(plan[0].count, 4);
    EXPECT_EQ(plan[0].tags.size(), 2u);
    EXPECT_EQ(plan[1].start, 40);
    EXPECT_EQ(plan[1].count, 4);
    EXPECT_EQ(plan[2].start, 8000);
    EXPECT_EQ(plan[3].interval_ms, 1000);
    EXPECT_EQ(plan[4].cpu, 1);
}

}  // namespace
