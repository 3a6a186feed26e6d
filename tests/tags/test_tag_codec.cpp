// Addresses, encodings and value texts of the tag library, driven by the
// table of cases; no server involved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qx_tags.h"
#include "tag_cases.h"

namespace {

struct parsed {
    qx_tag tag{};
    int rc = 0;
    char message[QX_TAGS_MESSAGE_SIZE] = "";
};

parsed parse(const std::string& address, int cpu = 0)
{
    parsed p;
    p.rc = qx_tag_parse(address.c_str(), cpu, &p.tag, p.message, sizeof p.message);
    return p;
}

// Text longer than 1023 characters would be cut, so a longer case in the table needs a larger
// buffer here.
std::string format(const qx_tag& t, const qx_tag_value& v, int json)
{
    char buf[1024];
    qx_tag_format(&t, &v, json, buf, sizeof buf);
    return buf;
}

}  // namespace

// The table's input is parsed and encoded and must give the table's bytes. Decoding then starts
// from the table's bytes, not from those just encoded, so that an error shared by both directions
// cannot cancel itself out. The texts made from the decoded value are parsed and encoded once
// more.
TEST(TagCodec, EveryCaseParsesEncodesDecodesAndFormats)
{
    for (const auto& c : load_tag_cases().cases) {
        SCOPED_TRACE(c.address + " = " + c.input);
        parsed p = parse(c.address);
        ASSERT_EQ(p.rc, 0) << p.message;
        EXPECT_STREQ(qx_tag_type_name(p.tag.type), c.type.c_str());
        EXPECT_EQ(p.tag.block_typ, c.block[0]);
        if (c.byte >= 0) {
            EXPECT_EQ(p.tag.byte, c.byte);
        }
        qx_tag_value v{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        ASSERT_EQ(qx_tag_value_parse(&p.tag, c.input.c_str(), &v, msg, sizeof msg), 0) << msg;
        // One byte longer than the tag: encode has to accept more room than it needs, and only the
        // tag's own bytes are compared.
        std::vector<uint8_t> bytes(p.tag.size + 1, 0);
        ASSERT_EQ(qx_tag_encode(&p.tag, &v, bytes.data(), bytes.size(), msg, sizeof msg), 0) << msg;
        std::vector<uint8_t> want = c.bytes();
        EXPECT_EQ(to_hex(bytes.data(), p.tag.type == QX_TAG_BOOL ? 1 : p.tag.size), c.bytes_hex);
        // decode fills v again, so what the parse put into it is released first.
        qx_tag_value_free(&v);
        ASSERT_EQ(qx_tag_decode(&p.tag, want.data(), want.size(), &v, msg, sizeof msg), 0) << msg;
        EXPECT_EQ(v.kind, qx_tag_value_kind(p.tag.type));
        EXPECT_EQ(format(p.tag, v, 0), c.value);
        if (!c.json.empty()) {
            EXPECT_EQ(format(p.tag, v, 1), c.json);
        }
        // What is printed reads back as the same value, plain and JSON.
        for (int json = c.plain_lossy ? 1 : 0; json <= 1; ++json) {
            // Where the plain text drops characters the loop starts at 1, and only the JSON has to
            // bring the bytes back.
            qx_tag_value again{};
            std::string text = format(p.tag, v, json);
            ASSERT_EQ(qx_tag_value_parse(&p.tag, text.c_str(), &again, msg, sizeof msg), 0) << text << ": " << msg;
            std::vector<uint8_t> back(p.tag.size + 1, 0);
            ASSERT_EQ(qx_tag_encode(&p.tag, &again, back.data(), back.size(), msg, sizeof msg), 0) << msg;
            EXPECT_EQ(to_hex(back.data(), want.size()), c.bytes_hex) << text;
            qx_tag_value_free(&again);
        }
        qx_tag_value_free(&v);
    }
}

TEST(TagCodec, BadAddressesShowTheAddressAndTheColumn)
{
    for (const auto& c : load_tag_cases().bad_addresses) {
        parsed p = parse(c.address);
        EXPECT_EQ(p.rc, QX_TAGS_E_ADDRESS) << c.address;
        std::string m = p.message;
        // rfind from position 0 can match only at the very start, so the message has to begin with
        // the address as it was given.
        EXPECT_EQ(m.rfind(c.address + ": ", 0), 0u) << m;
        EXPECT_NE(m.find(c.message), std::string::npos) << m;
        EXPECT_NE(m.find("(at column " + std::to_string(c.column) + ")"), std::string::npos) << m;
    }
}

TEST(TagCodec, BadValuesAreRefusedWithTheirReason)
{
    for (const auto& c : load_tag_cases().bad_values) {
        parsed p = parse(c.address);
        ASSERT_EQ(p.rc, 0) << p.message;
        qx_tag_value v{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        EXPECT_EQ(qx_tag_value_parse(&p.tag, c.input.c_str(), &v, msg, sizeof msg), QX_TAGS_E_VALUE) << c.input;
        EXPECT_NE(std::string(msg).find(c.message), std::string::npos) << c.address << " " << c.input << ": " << msg;
        // A refused value is left empty, with no half-filled array behind it, so there is nothing
        // to free here.
        EXPECT_EQ(v.kind, QX_VALUE_NONE);
        EXPECT_EQ(v.items, nullptr);
    }
}

TEST(TagCodec, BytesThatAreNoValueOfTheTypeAreRefused)
{
    for (const auto& c : load_tag_cases().bad_bytes) {
        parsed p = parse(c.address);
        ASSERT_EQ(p.rc, 0) << p.message;
        std::vector<uint8_t> b = from_hex(c.bytes_hex);
        qx_tag_value v{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        EXPECT_EQ(qx_tag_decode(&p.tag, b.data(), b.size(), &v, msg, sizeof msg), QX_TAGS_E_DECODE) << c.address;
        EXPECT_NE(std::string(msg).find(c.message), std::string::npos) << msg;
    }
}

// A field that does not apply has a fixed value: bit is -1 for anything but a single bit, count 0
// without an array, length 0 for what is no string. REAL[8] takes 8 * 4 = 32 bytes, STRING[16] its
// 16 characters and two leading bytes, 18. Lower case and blanks around the address are accepted.
TEST(TagCodec, AddressFieldsInBytes)
{
    // Data word n begins at byte 2n with its left byte: DW4 and DL4 are at 8, DR4 at 9. Bits 0 to
    // 7 of a word lie in the right byte and 8 to 15 in the left, so D4.3 is bit 3 of byte 9 and
    // D4.12 is bit 12 - 8 = 4 of byte 8.
    struct { const char* address; int db, byte, bit, size, count, length; } table[] = {
        {"DB10.DBX4.3", 10, 4, 3, 1, 0, 0},     {"db10.dbw4", 10, 4, -1, 2, 0, 0},
        {"DB7.DW4", 7, 8, -1, 2, 0, 0},          {"DB7.DL4", 7, 8, -1, 1, 0, 0},
        {"DB7.DR4", 7, 9, -1, 1, 0, 0},          {"DB7.DD4:KG", 7, 8, -1, 4, 0, 0},
        {"DB7.D4.3", 7, 9, 3, 1, 0, 0},          {"DB7.D4.12", 7, 8, 4, 1, 0, 0},
        {"DB10:20:REAL[8]", 10, 20, -1, 32, 8, 0}, {"DB10:40:STRING[16]", 10, 40, -1, 18, 0, 16},
        {"DB60999:65532:INT", 60999, 65532, -1, 2, 0, 0}, {" DB1:0:LREAL ", 1, 0, -1, 8, 0, 0},
    };
    for (const auto& r : table) {
        parsed p = parse(r.address, 3);
        ASSERT_EQ(p.rc, 0) << p.message;
        EXPECT_EQ(p.tag.db, r.db) << r.address;
        EXPECT_EQ(p.tag.byte, r.byte) << r.address;
        EXPECT_EQ(p.tag.bit, r.bit) << r.address;
        EXPECT_EQ(p.tag.size, r.size) << r.address;
        EXPECT_EQ(p.tag.count, r.count) << r.address;
        EXPECT_EQ(p.tag.length, r.length) << r.address;
        EXPECT_EQ(p.tag.cpu, 3);
    }
    // The cpu is checked along with the address: 3 came back in the tag above, 16 is refused with
    // the address error.
    EXPECT_EQ(parse("DB1:0:INT", 16).rc, QX_TAGS_E_ADDRESS);
}

// A STRING begins with its maximum and its current length, one byte each: 254 + 2 = 256 bytes, the
// last character at index 255. One character more is refused when the text is parsed, before any
// encoding.
TEST(TagCodec, StringsAtTheirLimits)
{
    parsed p = parse("DB10:0:STRING[254]");
    ASSERT_EQ(p.rc, 0) << p.message;
    EXPECT_EQ(p.tag.size, 256);
    std::string full(254, 'x');
    qx_tag_value v{};
    char msg[QX_TAGS_MESSAGE_SIZE];
    ASSERT_EQ(qx_tag_value_parse(&p.tag, full.c_str(), &v, msg, sizeof msg), 0) << msg;
    std::vector<uint8_t> b(256);
    ASSERT_EQ(qx_tag_encode(&p.tag, &v, b.data(), b.size(), msg, sizeof msg), 0) << msg;
    EXPECT_EQ(b[0], 254);
    EXPECT_EQ(b[1], 254);
    EXPECT_EQ(b[255], 'x');
    qx_tag_value back{};
    ASSERT_EQ(qx_tag_decode(&p.tag, b.data(), b.size(), &back, msg, sizeof msg), 0) << msg;
    EXPECT_EQ(std::string(back.text, back.text_len), full);
    std::string over(255, 'x');
    EXPECT_EQ(qx_tag_value_parse(&p.tag, over.c_str(), &v, msg, sizeof msg), QX_TAGS_E_VALUE);
}

TEST(TagCodec, KgFollowsTheS5FloatingPointLayout)
{
    // Exponent byte (two's complement), then a 24-bit two's complement
    // mantissa with the point after its sign: value = M / 2^23 * 2^E.
    struct { const char* bytes; double value; } table[] = {
        {"01400000", 1.0}, {"00800000", -1.0}, {"00400000", 0.5}, {"0A7D0000", 1000.0},
        {"02600000", 3.0}, {"FF400000", 0.25}, {"80000000", 0.0},
    };
    parsed p = parse("DB1.DD0:KG");
    ASSERT_EQ(p.rc, 0);
    // 0A7D0000 has E = 10 and M = 8192000: 8192000 / 2^23 = 0.9765625, times 1024 is 1000.
    // FF400000 has E = -1: 0.5 * 2^-1 = 0.25.
    for (const auto& r : table) {
        std::vector<uint8_t> b = from_hex(r.bytes);
        qx_tag_value v{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        ASSERT_EQ(qx_tag_decode(&p.tag, b.data(), 4, &v, msg, sizeof msg), 0);
        EXPECT_EQ(v.num.f, r.value) << r.bytes;
        uint8_t out[4];
        // Encoding has to pick one form among several: -1.0 could also be written 01C00000 (-0.5 *
        // 2), but 00800000 is expected. Zero takes the smallest exponent, 80.
        ASSERT_EQ(qx_tag_encode(&p.tag, &v, out, 4, msg, sizeof msg), 0) << msg;
        EXPECT_EQ(to_hex(out, 4), r.bytes);
    }
    // A mantissa that is not normalised still reads as its value.
    std::vector<uint8_t> b = from_hex("02200000");  // 0.25 * 2^2
    qx_tag_value v{};
    char msg[QX_TAGS_MESSAGE_SIZE];
    ASSERT_EQ(qx_tag_decode(&p.tag, b.data(), 4, &v, msg, sizeof msg), 0);
    // Not encoded again: 1.0 would come back in its normalised form 01400000, as in the table
    // above.
    EXPECT_EQ(v.num.f, 1.0);
}

// The smallest exponents put a KG below the normal floats, where a float's
// shortest text has fewer digits than the KG's 23 bits need.
TEST(TagCodec, KgTextsReadBackAsTheSameBytes)
{
    parsed p = parse("DB1.DD0:KG");
    ASSERT_EQ(p.rc, 0);
    // 80400004 is (2^22 + 4) * 2^-151 = 2^-129 + 2^-149, one smallest float step above 2^-129, so
    // a digit too few in the text loses the last bits. 80C00000 is -2^-129; a mantissa of -1 would
    // need the exponent -129, which does not fit the byte. 7F7FFFFF is the largest KG.
    for (const char* bytes : {"80400004", "807FFFFC", "81400002", "81555556", "82612344", "81800002", "80C00000", "01400001", "7F7FFFFF"}) {
        std::vector<uint8_t> b = from_hex(bytes);
        qx_tag_value v{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        ASSERT_EQ(qx_tag_decode(&p.tag, b.data(), 4, &v, msg, sizeof msg), 0);
        for (int json = 0; json <= 1; ++json) {
            const std::string text = format(p.tag, v, json);
            qx_tag_value again{};
            ASSERT_EQ(qx_tag_value_parse(&p.tag, text.c_str(), &again, msg, sizeof msg), 0) << text;
            uint8_t out[4];
            ASSERT_EQ(qx_tag_encode(&p.tag, &again, out, 4, msg, sizeof msg), 0) << msg;
            EXPECT_EQ(to_hex(out, 4), bytes) << text;
        }
    }
}

// A whole JSON number for a REAL is still a floating-point number: -0 keeps its sign.
TEST(TagCodec, NegativeZeroKeepsItsSignInJson)
{
    // An integer has no negative zero, so a "-0" read as one would encode to zeros only. The
    // arrays have it once in the first and once in the last element.
    struct { const char* address; const char* text; const char* bytes; } table[] = {
        {"DB1:0:REAL", "-0", "80000000"},
        {"DB1:0:LREAL", "-0", "8000000000000000"},
        {"DB1:0:REAL[2]", "[-0,0]", "8000000000000000"},
        {"DB1:0:LREAL[2]", "[0,-0]", "00000000000000008000000000000000"},
    };
    for (const auto& r : table) {
        parsed p = parse(r.address);
        ASSERT_EQ(p.rc, 0) << r.address;
        qx_tag_value v{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        ASSERT_EQ(qx_tag_value_parse(&p.tag, r.text, &v, msg, sizeof msg), 0) << msg;
        std::vector<uint8_t> out(static_cast<size_t>(p.tag.size));
        ASSERT_EQ(qx_tag_encode(&p.tag, &v, out.data(), out.size(), msg, sizeof msg), 0) << msg;
        // Compared as bytes, because -0.0 == 0.0 holds and would hide a lost sign.
        EXPECT_EQ(to_hex(out.data(), out.size()), r.bytes) << r.address << " " << r.text;
        qx_tag_value_free(&v);
    }
}

// Text values whose own characters look like the syntax around them: a
// single value that begins with '[' is no JSON array, and a JSON string is
// KC's two characters even when they are quotes.
TEST(TagCodec, TextValuesReadBackAsTheirBytes)
{
    // 5B is '[', 5D ']' and 27 a quote. The STRING[4] holds its maximum 4, its length 3, the text
    // "[a]" and one unused byte, which has to come back as 0.
    struct { const char* address; const char* bytes; int json; } table[] = {
        {"DB1:0:CHAR", "5B", 0},
        {"DB1:0:STRING[4]", "04035B615D00", 0},
        {"DB1.DW0:KC", "5B5D", 0},
        {"DB1.DW0:KC", "2727", 1},
        {"DB1.DW0:KC", "2741", 1},
    };
    for (const auto& r : table) {
        parsed p = parse(r.address);
        ASSERT_EQ(p.rc, 0) << r.address;
        std::vector<uint8_t> b = from_hex(r.bytes);
        qx_tag_value v{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        ASSERT_EQ(qx_tag_decode(&p.tag, b.data(), b.size(), &v, msg, sizeof msg), 0) << msg;
        const std::string text = format(p.tag, v, r.json);
        qx_tag_value again{};
        ASSERT_EQ(qx_tag_value_parse(&p.tag, text.c_str(), &again, msg, sizeof msg), 0) << text << ": " << msg;
        std::vector<uint8_t> out(b.size());
        ASSERT_EQ(qx_tag_encode(&p.tag, &again, out.data(), out.size(), msg, sizeof msg), 0) << text << ": " << msg;
        EXPECT_EQ(to_hex(out.data(), out.size()), r.bytes) << text;
    }
}

// The largest REAL's shortest text lies a little above it, yet is that REAL.
TEST(TagCodec, LargestRealsReadBack)
{
    // The largest REAL is about 3.40282347e38 and its shortest text 3.4028235e38. As a double that
    // text is above the limit, and only rounding to the nearest REAL brings it back, so a range
    // check before the rounding would refuse it. The two elements cover both signs.
    parsed p = parse("DB1:0:REAL[2]");
    ASSERT_EQ(p.rc, 0);
    std::vector<uint8_t> b = from_hex("7F7FFFFFFF7FFFFF");
    qx_tag_value v{};
    char msg[QX_TAGS_MESSAGE_SIZE];
    ASSERT_EQ(qx_tag_decode(&p.tag, b.data(), b.size(), &v, msg, sizeof msg), 0) << msg;
    for (int json = 0; json <= 1; ++json) {
        const std::string text = format(p.tag, v, json);
        qx_tag_value again{};
        ASSERT_EQ(qx_tag_value_parse(&p.tag, text.c_str(), &again, msg, sizeof msg), 0) << msg;
        uint8_t out[8];
        ASSERT_EQ(qx_tag_encode(&p.tag, &again, out, 8, msg, sizeof msg), 0) << text << ": " << msg;
        EXPECT_EQ(to_hex(out, 8), "7F7FFFFFFF7FFFFF") << text;
        qx_tag_value_free(&again);
    }
    qx_tag_value_free(&v);
}

// The value is filled in by hand, as its kind need not be the tag's: 12.0 is a whole number and
// goes into the INT as 000C, high byte first, while 12.5 is refused rather than rounded. A text is
// refused too.
TEST(TagCodec, ValuesOfAnotherKindConvertWhenExact)
{
    parsed p = parse("DB1:0:INT");
    qx_tag_value v{};
    v.kind = QX_VALUE_REAL;
    v.num.f = 12.0;
    uint8_t b[2];
    char msg[QX_TAGS_MESSAGE_SIZE];
    ASSERT_EQ(qx_tag_encode(&p.tag, &v, b, 2, msg, sizeof msg), 0) << msg;
    EXPECT_EQ(to_hex(b, 2), "000C");
    v.num.f = 12.5;
    EXPECT_EQ(qx_tag_encode(&p.tag, &v, b, 2, msg, sizeof msg), QX_TAGS_E_VALUE);
    v.kind = QX_VALUE_TEXT;
    EXPECT_EQ(qx_tag_encode(&p.tag, &v, b, 2, msg, sizeof msg), QX_TAGS_E_VALUE);
}

// The result is the length of the whole text, 7 for "-123456", though four bytes hold only three
// characters and the closing zero. A caller can tell from a result not below the buffer's size
// that the text was cut.
TEST(TagCodec, FormatCutsLikeSnprintf)
{
    parsed p = parse("DB1:0:DINT");
    qx_tag_value v{};
    v.kind = QX_VALUE_INT;
    v.num.i = -123456;
    char small[4];
    EXPECT_EQ(qx_tag_format(&p.tag, &v, 0, small, sizeof small), 7);
    EXPECT_STREQ(small, "-12");
}
