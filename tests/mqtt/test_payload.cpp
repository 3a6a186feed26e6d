// Value and result payloads, and the checks of /set payloads.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "payload.h"
#include "write_dedup.h"
#include "printed_name.h"

namespace {

// Checks the conversions between PLC bytes, payload text and write requests in memory, with no
// broker or server. tag_of turns an address into a tag; read_bytes decodes raw bytes with it into
// a reading, which value_payload prints. The SetPayload table goes the other way, from text to a
// typed value or a refusal. Times are passed in as arguments, so time stamps and the window of
// write_dedup can be tested without waiting.
qx_tag tag_of(const char* address)
{
    qx_tag t {};
    char message[QX_TAGS_MESSAGE_SIZE];
    EXPECT_EQ(qx_tag_parse(address, 0, &t, message, sizeof message), 0) << message;
    return t;
}

tag_reading read_bytes(const char* address, std::vector<uint8_t> bytes)
{
    qx_tag t = tag_of(address);
    qx_tag_value v {};
    char message[QX_TAGS_MESSAGE_SIZE];
    EXPECT_EQ(qx_tag_decode(&t, bytes.data(), bytes.size(), &v, message, sizeof message), 0) << message;
    // The reading is used after v is freed, so it may hold nothing that still belongs to v.
    tag_reading r = reading_of(t, v);
    qx_tag_value_free(&v);
    return r;
}

TEST(Payload, JsonCarriesValueTimeQualityCodeAndText)
{
    qx_tag t = tag_of("DB1.DBD0:REAL");
    tag_reading r = read_bytes("DB1.DBD0:REAL", {0x40, 0x20, 0, 0});
    EXPECT_TRUE(r.numeric);
    EXPECT_DOUBLE_EQ(r.number, 2.5);
    // 1768555800123 is in milliseconds since 1970: the last three digits become .123 and the rest
    // 09:30:00 UTC.
    EXPECT_EQ(value_payload(payload_form::json, t, r, "", 1768555800123),
              "{\"value\":2.5,\"ts\":\"2026-01-16T09:30:00.123Z\",\"quality\":\"good\",\"code\":0,\"text\":\"\"}");
    // A reading with nothing but a code set prints as null and bad; the quotes in its text have to
    // be escaped to keep the JSON valid.
    tag_reading bad;
    bad.code = -100;
    EXPECT_EQ(value_payload(payload_form::json, t, bad, "server \"gone\"", 0),
              "{\"value\":null,\"ts\":\"1970-01-01T00:00:00.000Z\",\"quality\":\"bad\",\"code\":-100,"
              "\"text\":\"server \\\"gone\\\"\"}");
    // The plain form drops the time: a good value stands alone, a bad one becomes "bad", code and
    // text.
    EXPECT_EQ(value_payload(payload_form::plain, t, r, "", 0), "2.5");
    bad.code = -32;
    EXPECT_EQ(value_payload(payload_form::plain, t, bad, "no connection", 0), "bad -32 no connection");
    EXPECT_EQ(result_payload(0, ""), "{\"code\":0,\"text\":\"\"}");
}

TEST(Payload, KindsOfValues)
{
    EXPECT_EQ(read_bytes("DB1.DBW0:INT", {0xFF, 0xFE}).json, "-2");
    EXPECT_FALSE(read_bytes("DB1.DBX0.1", {0x02}).numeric);  // a BOOL flips, it has no band
    EXPECT_EQ(read_bytes("DB1.DBX0.1", {0x02}).json, "true");
    // A STRING starts with its maximum length, 4, and its current length, 2, so only "hi" counts
    // and the two zero bytes after it are left out.
    tag_reading s = read_bytes("DB1:0:STRING[4]", {4, 2, 'h', 'i', 0, 0});
    EXPECT_FALSE(s.numeric);
    EXPECT_EQ(s.json, "\"hi\"");
    EXPECT_EQ(value_payload(payload_form::plain, tag_of("DB1:0:STRING[4]"), s, "", 0), "hi");
    tag_reading a = read_bytes("DB1:0:INT[2]", {0, 1, 0, 2});
    EXPECT_FALSE(a.numeric);
    EXPECT_EQ(a.json, "[1,2]");
}

struct set_case {
    const char* address;
    // A std::string because one row holds a NUL byte, which a plain C string would end at.
    std::string payload;
    bool ok;
    const char* value;  // as the typed tags print it, when ok
};

// Prints the size instead of the payload, since one row has 5000 characters and another a NUL
// byte.
void PrintTo(const set_case& c, std::ostream* os) { *os << c.address << " <- " << c.payload.size() << " bytes"; }

class SetPayload : public ::testing::TestWithParam<set_case> {};

TEST_P(SetPayload, IsCheckedAgainstTheTag)
{
    const auto& c = GetParam();
    qx_tag t = tag_of(c.address);
    set_request r = parse_set_payload(c.payload.data(), c.payload.size(), 4096, t);
    EXPECT_EQ(r.ok, c.ok) << c.payload << ": " << r.error;
    if (r.ok) {
        char text[QX_TAGS_TEXT_SIZE];
        qx_tag_format(&t, &r.value, 0, text, sizeof text);
        EXPECT_STREQ(text, c.value);
    } else {
        EXPECT_EQ(r.code, QX_TAGS_E_VALUE);
        EXPECT_FALSE(r.error.empty());
    }
    // Freed for refused payloads too, so the parser has to leave the value in a state that can be
    // freed on every path.
    qx_tag_value_free(&r.value);
}

// Several rows sit just past a limit: 32768 is one above the largest INT, 1e39 is beyond REAL,
// "abcde" is one character too long for STRING[4], and 5000 digits exceed the 4096 bytes allowed.
// An object may hold "value" and nothing else.
INSTANTIATE_TEST_SUITE_P(
    Table, SetPayload,
    ::testing::Values(
        set_case{"DB1.DBW0:INT", "12", true, "12"}, set_case{"DB1.DBW0:INT", "{\"value\": -5}", true, "-5"},
        set_case{"DB1.DBW0:INT", " 7\n", true, "7"},
        set_case{"DB1.DBW0:INT", "12.5", false, nullptr},
        set_case{"DB1.DBW0:INT", "32768", false, nullptr},
        set_case{"DB1.DBW0:INT", "99999999999999999999", false, nullptr},
        set_case{"DB1.DBW0:INT", "\"fast\"", false, nullptr},
        set_case{"DB1.DBW0:INT", "[1]", false, nullptr},
        set_case{"DB1.DBW0:INT", "{\"value\": 1", false, nullptr},
        set_case{"DB1.DBW0:INT", "{\"val\": 1}", false, nullptr},
        set_case{"DB1.DBW0:INT", "{\"value\": 1, \"x\": 2}", false, nullptr},
        set_case{"DB1.DBW0:INT", "", false, nullptr}, set_case{"DB1.DBW0:INT", "  ", false, nullptr},
        set_case{"DB1.DBW0:INT", "twelve", false, nullptr},
        set_case{"DB1.DBW0:INT", std::string("1\0", 2), false, nullptr},
        set_case{"DB1.DBW0:UINT", "-1", false, nullptr},
        set_case{"DB1.DBD0:REAL", "2.5", true, "2.5"}, set_case{"DB1.DBD0:REAL", "1e39", false, nullptr},
        set_case{"DB1.DBX0.1", "true", true, "1"}, set_case{"DB1.DBX0.1", "{\"value\": false}", true, "0"},
        set_case{"DB1.DBX0.1", "2", false, nullptr},
        set_case{"DB1:0:STRING[4]", "{\"value\": \"ab\"}", true, "ab"},
        set_case{"DB1:0:STRING[4]", "\"abcde\"", false, nullptr},
        set_case{"DB1.DBW0:INT", std::string(5000, '1'), false, nullptr}), printed_name_and_place());

TEST(SetPayload, LengthIsJudgedBeforeAnyByteIsRead)
{
    // The inbox keeps max + 1 bytes of a 1 MiB payload; the parse sees the full length.
    std::string kept(4097, ' ');
    // The stated length is far larger than the buffer, so a parser that looked at the bytes first
    // could read past its end.
    set_request r = parse_set_payload(kept.data(), 1 << 20, 4096, tag_of("DB1.DBW0:INT"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("1048576 bytes"), std::string::npos) << r.error;
}

TEST(WriteDedup, ARedeliveryIsWrittenOnce)
{
    // A repeat needs the same id and the same payload within 60000 ms. Id 8 is seen at 20 and
    // again at 70000, which is 69980 ms later, so it counts as new; id 0 is never treated as a
    // repeat.
    write_dedup d(60000, 4);
    EXPECT_TRUE(d.first_time(7, "p/a/set", "1", 0));
    EXPECT_FALSE(d.first_time(7, "p/a/set", "1", 10));     // the broker's second delivery
    EXPECT_TRUE(d.first_time(8, "p/a/set", "1", 20));      // the same value again, a new message
    EXPECT_TRUE(d.first_time(7, "p/a/set", "2", 30));      // an id reused for another message
    EXPECT_TRUE(d.first_time(0, "p/a/set", "1", 40));      // QoS 0 has no id
    EXPECT_TRUE(d.first_time(0, "p/a/set", "1", 50));
    EXPECT_TRUE(d.first_time(8, "p/a/set", "1", 70000));   // out of the window
}

}  // namespace
