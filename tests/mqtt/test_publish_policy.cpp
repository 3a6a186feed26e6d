// Deadband and maximum interval: value sequences on an injected clock and
// the publications they must give.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <string>

#include "publish_policy.h"

namespace {

struct step {
    // Time on the injected clock, handed to should_publish as its last argument, so no test here
    // waits for real time.
    int64_t ms;
    double value;  // NAN with code != 0: a failed read
    int code;
    bool published;
};

struct sequence {
    // Also becomes the last part of the test's name, so only letters, digits and underscores will
    // do, and no two sequences may share one.
    const char* name;
    publish_rule rule;
    std::vector<step> steps;
};

void PrintTo(const sequence& s, std::ostream* os) { *os << s.name; }

class Policy : public ::testing::TestWithParam<sequence> {};

TEST_P(Policy, PublishesWhatTheRuleSays)
{
    const sequence& s = GetParam();
    // One memory serves the whole sequence, so each expectation depends on what the steps before
    // it published.
    publish_memory memory;
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const step& st = s.steps[i];
        tag_reading r;
        // A failed read still goes in as numeric with a NAN number; good and code alone mark it as
        // failed.
        r.good = st.code == 0;
        r.code = st.code;
        r.numeric = true;
        r.number = st.value;
        r.json = std::to_string(st.value);
        EXPECT_EQ(should_publish(s.rule, memory, r, st.ms), st.published) << s.name << " step " << i;
    }
}

// Must be non-zero to count as failed and must differ from the -32 below, which stands for a
// change of error.
constexpr int bad = -100;

// The edges are in the numbers. With a band of 0.5, 10 to 10.5 stays silent and 10.51 publishes,
// so the difference must exceed the band. The percentage is taken of the last published value:
// after 111 the band is 11.1, so 100.5 is silent and 99 is not; after 0 the band is 0. A
// publication for a changed value restarts the interval: 7 at 2100 repeats at 3100, not at 3000. A
// lasting error is not repeated after the interval, but another code or a return to good publishes
// at once.
INSTANTIATE_TEST_SUITE_P(
    Table, Policy,
    ::testing::Values(
        sequence{"every_change", {0, false, 0},
                 {{0, 1, 0, true}, {100, 1, 0, false}, {200, 1.001, 0, true}, {300, 1.001, 0, false}}},
        sequence{"absolute_band", {0.5, false, 0},
                 // against the last published value, so creeping changes add up
                 {{0, 10, 0, true}, {1, 10.4, 0, false}, {2, 10.5, 0, false}, {3, 10.51, 0, true},
                  {4, 10.2, 0, false}, {5, 10.0, 0, true}, {6, 9.6, 0, false}, {7, 9.4, 0, true}}},
        sequence{"percent_band", {10, true, 0},
                 {{0, 100, 0, true}, {1, 109, 0, false}, {2, 111, 0, true}, {3, 100.5, 0, false},
                  {4, 99, 0, true}, {5, 0, 0, true}, {6, 0.001, 0, true}}},
        sequence{"max_interval", {1, false, 1000},
                 {{0, 5, 0, true}, {999, 5, 0, false}, {1000, 5, 0, true}, {1500, 5.5, 0, false},
                  {1999, 5.5, 0, false}, {2000, 5.5, 0, true}, {2100, 7, 0, true}, {3099, 7, 0, false},
                  {3100, 7, 0, true}}},
        sequence{"bad_once_then_good", {0, false, 1000},
                 {{0, 1, 0, true}, {10, NAN, bad, true}, {20, NAN, bad, false}, {5000, NAN, bad, false},
                  {5010, NAN, -32, true}, {5020, 1, 0, true}, {5030, 1, 0, false}}},
        sequence{"first_read_bad", {0, false, 0},
                 {{0, NAN, bad, true}, {10, NAN, bad, false}, {20, 3, 0, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Policy, BooleansTextsAndArraysPublishEveryChange)
{
    publish_rule rule{5, false, 0};  // a band means nothing for them
    publish_memory memory;
    tag_reading r;
    r.good = true;
    r.json = "false";
    EXPECT_TRUE(should_publish(rule, memory, r, 0));
    // The text is unchanged and the rule has no maximum interval, so nothing is due.
    EXPECT_FALSE(should_publish(rule, memory, r, 1));
    r.json = "true";
    EXPECT_TRUE(should_publish(rule, memory, r, 2));
    r.json = "[1,2]";
    EXPECT_TRUE(should_publish(rule, memory, r, 3));
    EXPECT_FALSE(should_publish(rule, memory, r, 4));
}

}  // namespace
