// Tag files with the bridge's columns, and the addresses and values of tags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tag_file.h"
#include "tag_types.h"

namespace {

TEST(TagFile, ReadsTheBridgeColumns)
{
    std::vector<bridge_tag> tags;
    auto errors = read_tag_file(
        "# plant\nname,cpu,address,interval,deadband,max_interval,writable,comment\n"
        "line/speed,1,DB10.DBW4:INT,100,2.5,60,yes,motor\n"
        "temp,0,DB10.DBD8:REAL,,5%,,no,\n",
        "plant.tags", 3, tags);
    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].name, "line/speed");
    EXPECT_EQ(tags[0].server, 3);
    EXPECT_EQ(tags[0].cpu, 1);
    EXPECT_EQ(tags[0].interval_ms, 100);
    EXPECT_DOUBLE_EQ(tags[0].deadband, 2.5);
    EXPECT_FALSE(tags[0].deadband_percent);
    EXPECT_EQ(tags[0].max_interval_s, 60);
    EXPECT_TRUE(tags[0].writable);
    EXPECT_EQ(tags[1].interval_ms, 1000);
    EXPECT_TRUE(tags[1].deadband_percent);
    EXPECT_FALSE(tags[1].writable);
}

TEST(TagFile, BadLinesAreReportedWithFileAndLine)
{
    std::vector<bridge_tag> tags;
    auto errors = read_tag_file(
        "name,address,writable\n"
        "a,DB1.DBW0,yes\n"
        "a,DB1.DBW2,no\n"          // 3: twice
        "b,DB1.DBW2,maybe\n"       // 4
        "c,DB1.DBX0.8,no\n"        // 5: bit above 7
        "status,DB1.DBW0,no\n"     // 6: the bridge's own topic
        "d/set,DB1.DBW0,no\n"      // 7
        "e+,DB1.DBW0,no\n",        // 8
        "t.csv", 0, tags);
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[0].rfind("t.csv:3: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("t.csv:4: ", 0), 0u);
    EXPECT_EQ(errors[2], "t.csv:5: address \"DB1.DBX0.8\" at character 10: expected a bit 0..7");
    EXPECT_EQ(errors[5].rfind("t.csv:8: ", 0), 0u);
    EXPECT_EQ(tags.size(), 1u);
}

TEST(TagFile, UnknownColumnsAreRefused)
{
    std::vector<bridge_tag> tags;
    auto errors = read_tag_file("name,address,colour\na,DB1.DBW0,red\n", "t.csv", 0, tags);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "t.csv:1: unknown or repeated column \"colour\"");
    EXPECT_TRUE(tags.empty());
}

struct address_case {
    const char* text;
    const char* type;  // null: refused
    int byte, bit, width;
};

class Address : public ::testing::TestWithParam<address_case> {};

TEST_P(Address, Parses)
{
    const auto& c = GetParam();
    tag_address a;
    std::string error;
    bool ok = parse_tag_address(c.text, a, error);
    ASSERT_EQ(ok, c.type != nullptr) << c.text << ": " << error;
    if (!ok) {
        EXPECT_NE(error.find(c.text), std::string::npos);
        return;
    }
    EXPECT_STREQ(tag_type_name(a), c.type);
    EXPECT_EQ(a.byte, c.byte);
    EXPECT_EQ(a.bit, c.bit);
    EXPECT_EQ(a.width, c.width);
}

INSTANTIATE_TEST_SUITE_P(
    S7, Address,
    ::testing::Values(address_case{"DB10.DBX4.3", "BOOL", 4, 3, 1}, address_case{"DB10.DBB4", "BYTE", 4, 0, 1},
                      address_case{"DB10.DBW4", "WORD", 4, 0, 2}, address_case{"DB10.DBW4:INT", "INT", 4, 0, 2},
                      address_case{"DB10.DBD8:REAL", "REAL", 8, 0, 4}, address_case{"DB10.DBD8", "DWORD", 8, 0, 4},
                      address_case{"DB10:6:DINT", "DINT", 6, 0, 4}, address_case{"DB10.DBW4:REAL", nullptr, 0, 0, 0},
                      address_case{"DB10.DBX4", nullptr, 0, 0, 0}, address_case{"DB10.DBX4.1:INT", nullptr, 0, 0, 0},
                      address_case{"DB10.DBW4:FLOAT", nullptr, 0, 0, 0}, address_case{"DX10.DBW4", nullptr, 0, 0, 0},
                      address_case{"DB10", nullptr, 0, 0, 0}, address_case{"DB10:4", nullptr, 0, 0, 0},
                      address_case{"DB10.DBW4x", nullptr, 0, 0, 0}, address_case{"DB99999.DBW0", nullptr, 0, 0, 0}));

struct value_case {
    const char* address;
    std::vector<uint8_t> bytes;
    double value;
};

class Value : public ::testing::TestWithParam<value_case> {};

// Decoding the bytes gives the value; encoding the value gives the bytes.
TEST_P(Value, RoundTrips)
{
    const auto& c = GetParam();
    tag_address a;
    std::string error;
    ASSERT_TRUE(parse_tag_address(c.address, a, error));
    tag_value v = decode_tag(a, c.bytes.data());
    EXPECT_DOUBLE_EQ(v.number(), c.value);
    std::vector<uint8_t> out(c.bytes.size(), 0);
    if (tag_value_kind(a) == value_kind::boolean) out = c.bytes;  // the other bits stay
    ASSERT_TRUE(encode_tag(a, v, out.data(), error)) << error;
    EXPECT_EQ(out, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    BigEndian, Value,
    ::testing::Values(value_case{"DB1.DBW0:INT", {0xFF, 0xFE}, -2}, value_case{"DB1.DBW0", {0xFF, 0xFE}, 65534},
                      value_case{"DB1.DBD0:DINT", {0x80, 0, 0, 0}, -2147483648.0},
                      value_case{"DB1.DBD0:REAL", {0x3F, 0x80, 0, 0}, 1.0},
                      value_case{"DB1.DBD0:REAL", {0xC0, 0x20, 0, 0}, -2.5},
                      value_case{"DB1.DBB0:SINT", {0x80}, -128}, value_case{"DB1.DBX0.7", {0x80}, 1},
                      value_case{"DB1.DBX0.0", {0xFE}, 0}));

TEST(Value, EncodingRefusesWhatDoesNotFit)
{
    tag_address a;
    std::string error;
    ASSERT_TRUE(parse_tag_address("DB1.DBW0:INT", a, error));
    uint8_t b[4] = {};
    tag_value v;
    v.i = 32768;
    EXPECT_FALSE(encode_tag(a, v, b, error));
    EXPECT_EQ(error, "out of range for INT");
    v.kind = value_kind::real;
    v.d = 1.5;
    EXPECT_FALSE(encode_tag(a, v, b, error));
    ASSERT_TRUE(parse_tag_address("DB1.DBD0:REAL", a, error));
    v.d = 1e39;
    EXPECT_FALSE(encode_tag(a, v, b, error));
    v.d = NAN;
    EXPECT_FALSE(encode_tag(a, v, b, error));
}

}  // namespace
