// PLC bytes through every tag type: each value decoded, written as plain
// text and as JSON, parsed back and encoded again. The bytes come back
// where the type holds one value in one way; where it does not (NaN
// payloads, S5 times and KG numbers with several spellings, the bits a
// type ignores, a STRING's unused tail, the weekday DATE_AND_TIME works
// out) the value must come back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qx_tags.h"

namespace {

// Names the broken rule and the tag before the crash.
[[noreturn]] void broken(const char* rule, const qx_tag& t, const std::string& text)
{
    std::fprintf(stderr, "%s: %s, text [%s]\n", t.address, rule, text.c_str());
    std::abort();
}

// How much of the bytes must come back.
enum class exact {
    bytes,    // every byte
    value,    // only the value read from the bytes
    low12,    // the low 12 bits of the word (KZ)
    string,   // the actual length and the characters in use
};

struct tag_case {
    const char* address;
    exact kind;
};

// Every type of the table, each width an S5 type may take, and arrays.
const tag_case cases[] = {
    {"DB10.DBX4.0", exact::bytes},         {"DB10.DBX4.7", exact::bytes},
    {"DB10.DBB5", exact::bytes},           {"DB10.DBW6", exact::bytes},
    {"DB10.DBD8", exact::bytes},           {"DB10:12:LWORD", exact::bytes},
    {"DB10:3:SINT", exact::bytes},         {"DB10:3:USINT", exact::bytes},
    {"DB10:4:INT", exact::bytes},          {"DB10:6:UINT", exact::bytes},
    {"DB10:8:DINT", exact::bytes},         {"DB10:9:UDINT", exact::bytes},
    {"DB10:16:LINT", exact::bytes},        {"DB10:16:ULINT", exact::bytes},
    {"DB10:8:REAL", exact::bytes},         {"DB10:24:LREAL", exact::bytes},
    {"DB10:30:CHAR", exact::bytes},        {"DB10:40:STRING[16]", exact::string},
    {"DB10:41:STRING[0]", exact::string},  {"DB10:4:S5TIME", exact::value},
    {"DB10:8:TIME", exact::bytes},         {"DB10:8:DATE", exact::bytes},
    {"DB10:8:TIME_OF_DAY", exact::bytes},  {"DB10:8:DATE_AND_TIME", exact::value},
    {"DB10.DW4:KH", exact::bytes},         {"DB10.DL3:KH", exact::bytes},
    {"DB10.DR3:KH", exact::bytes},         {"DB10.DD4:KH", exact::bytes},
    {"DB10.DW5:KM", exact::bytes},         {"DB10.DL5:KM", exact::bytes},
    {"DB10.DD5:KM", exact::bytes},         {"DB10.DW5:KF", exact::bytes},
    {"DB10.DW5:KY", exact::bytes},         {"DB10.DR5:KY", exact::bytes},
    {"DB10.DW5:KC", exact::bytes},         {"DB10.DL5:KC", exact::bytes},
    {"DB10.DD6:KG", exact::value},         {"DB10.DW7:KT", exact::value},
    {"DB10.DW7:KZ", exact::low12},         {"DB10:20:REAL[3]", exact::bytes},
    {"DB10:21:INT[2]", exact::bytes},      {"DB10.DW8:KF[3]", exact::bytes},
    {"DB10:20:LREAL[2]", exact::bytes},    {"DB10.DD8:KG[2]", exact::value},
    {"DB10.D4.15", exact::bytes},          {"DB10.D4.3", exact::bytes},
};
constexpr size_t case_count = sizeof cases / sizeof cases[0];

std::string text_of(const qx_tag& t, const qx_tag_value& v, int json)
{
    std::vector<char> out(70000);
    qx_tag_format(&t, &v, json, out.data(), out.size());
    return out.data();
}

// JSON has no NaN nor infinity: such a REAL reads back from plain text only.
bool all_finite(const qx_tag_value& v)
{
    if (v.kind != QX_VALUE_REAL) return true;
    for (int k = 0; k < (v.count > 0 ? v.count : 1); ++k)
        if (!std::isfinite(v.count > 0 ? v.items[k].f : v.num.f)) return false;
    return true;
}

bool any_nan(const qx_tag_value& v)
{
    if (v.kind != QX_VALUE_REAL) return false;
    for (int k = 0; k < (v.count > 0 ? v.count : 1); ++k)
        if (std::isnan(v.count > 0 ? v.items[k].f : v.num.f)) return true;
    return false;
}

// A KG whose mantissa is not normalised may lie below the smallest KG the
// encoder writes (0.5 * 2^-128).
bool kg_below_smallest(const qx_tag& t, const qx_tag_value& v)
{
    if (t.type != QX_TAG_KG) return false;
    for (int k = 0; k < (v.count > 0 ? v.count : 1); ++k) {
        const double f = v.count > 0 ? v.items[k].f : v.num.f;
        if (f != 0 && std::fabs(f) < std::ldexp(0.5, -128)) return true;
    }
    return false;
}

// The elements of two values of one kind hold the same numbers, NaN as NaN.
bool same_value(const qx_tag_value& a, const qx_tag_value& b)
{
    if (a.kind != b.kind || a.count != b.count) return false;
    if (a.kind == QX_VALUE_TEXT) return a.text_len == b.text_len && std::memcmp(a.text, b.text, size_t(a.text_len)) == 0;
    for (int k = 0; k < (a.count > 0 ? a.count : 1); ++k) {
        const qx_tag_number x = a.count > 0 ? a.items[k] : a.num;
        const qx_tag_number y = b.count > 0 ? b.items[k] : b.num;
        if (a.kind == QX_VALUE_REAL) {
            if (std::isnan(x.f) != std::isnan(y.f)) return false;
            if (!std::isnan(x.f) && (x.f != y.f || std::signbit(x.f) != std::signbit(y.f))) return false;
        } else if (x.u != y.u) {
            return false;
        }
    }
    return true;
}

// Plain text shows what does not print as dots, and a text in double quotes
// reads as a JSON string: such a text value need not come back from it.
bool plain_exact(const qx_tag_value& v)
{
    if (v.kind != QX_VALUE_TEXT) return true;
    const char* first = v.text;
    while (first < v.text + v.text_len && (*first == ' ' || *first == '\t')) ++first;
    if (first < v.text + v.text_len && *first == '"') return false;
    for (int k = 0; k < v.text_len; ++k)
        if (v.text[k] < 0x20 || v.text[k] > 0x7E) return false;
    return true;
}

// One text of the value back to bytes; false when the text does not parse.
bool round_trip(const tag_case& c, const qx_tag& t, const std::vector<uint8_t>& bytes, const qx_tag_value& v,
                int json)
{
    const bool strict = json || plain_exact(v);
    char msg[QX_TAGS_MESSAGE_SIZE];
    const std::string text = text_of(t, v, json);
    qx_tag_value again{};
    if (qx_tag_value_parse(&t, text.c_str(), &again, msg, sizeof msg) != 0) return false;
    // Encoding starts from the PLC's bytes: a BOOL changes its bit only.
    std::vector<uint8_t> written = bytes;
    if (!strict) {
        qx_tag_encode(&t, &again, written.data(), written.size(), msg, sizeof msg);
        qx_tag_value_free(&again);
        return true;
    }
    if (qx_tag_encode(&t, &again, written.data(), written.size(), msg, sizeof msg) != 0) broken(msg, t, text);
    qx_tag_value back{};
    if (qx_tag_decode(&t, written.data(), written.size(), &back, msg, sizeof msg) != 0) broken(msg, t, text);
    if (!same_value(v, back)) broken("another value", t, text);
    if (text_of(t, back, json) != text) broken("another text", t, text);
    switch (c.kind) {
    case exact::bytes:
        if (!any_nan(v) && written != bytes) broken("other bytes", t, text);
        break;
    case exact::low12:
        if (((written[0] ^ bytes[0]) & 0x0F) != 0 || written[1] != bytes[1]) broken("other counter bits", t, text);
        break;
    case exact::string:
        if (written[0] != t.length || std::memcmp(&written[1], &bytes[1], size_t(bytes[1]) + 1) != 0)
            broken("other characters", t, text);
        break;
    case exact::value: break;
    }
    qx_tag_value_free(&again);
    qx_tag_value_free(&back);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const tag_case& c = cases[data[0] % case_count];
    qx_tag t;
    char msg[QX_TAGS_MESSAGE_SIZE];
    if (qx_tag_parse(c.address, 0, &t, msg, sizeof msg) != 0) broken(msg, t, "");
    // The fuzzer's bytes are the PLC's; missing ones are 0.
    std::vector<uint8_t> bytes(size_t(t.size), 0);
    std::memcpy(bytes.data(), data + 1, std::min(bytes.size(), size - 1));
    qx_tag_value v{};
    if (qx_tag_decode(&t, bytes.data(), bytes.size(), &v, msg, sizeof msg) != 0) return 0;
    // JSON keeps every character; plain text only those that print.
    if (!round_trip(c, t, bytes, v, 1) && all_finite(v) && !kg_below_smallest(t, v))
        broken("JSON text refused", t, text_of(t, v, 1));
    if (!round_trip(c, t, bytes, v, 0) && plain_exact(v) && !kg_below_smallest(t, v))
        broken("plain text refused", t, text_of(t, v, 0));
    qx_tag_value_free(&v);
    return 0;
}
