/*
 * Converts numbers between big-endian bytes, texts and JSON. The two parsers trim the text, deal
 * with sign and special forms themselves and leave the digits to std::from_chars, which does not
 * depend on the locale. They accept a text only when it is used up to its end; otherwise they
 * return false and put the reason, with the trimmed text in quotes, into why.
 */
#include "tag_numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tags {

// The first byte ends up highest: 12 34 (hex) gives 0x1234. There is no sign extension, and width
// may be at most 8.
uint64_t load_be(const uint8_t* p, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

// Fills from the last byte back and drops bits that do not fit: 0x12345 in width 2 is stored as 23
// 45.
void store_be(uint8_t* p, int width, uint64_t v)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

bool starts_with_i(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// A text in quotes and what is wrong with it (appended piece by piece: g++ 12
// at -O3 warns falsely about the overlap of "..." + std::string).
std::string quoted(std::string_view text, const char* what)
{
    std::string out(1, '"');
    out.append(text);
    out += '"';
    out += what;
    return out;
}

}  // namespace

// The sign stands before the prefix: "-16#FF" gives negative and magnitude 255. A second sign is
// refused, since from_chars takes none for an unsigned type. Whether the magnitude fits the tag is
// left to the caller.
bool parse_integer(std::string_view s, bool& negative, uint64_t& magnitude, std::string& why)
{
    std::string_view text = trim(s);
    s = text;
    negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    for (std::string_view p : {"B#16#", "W#16#", "DW#16#", "LW#16#", "16#", "0x"}) {
        if (starts_with_i(s, p)) {
            base = 16;
            s.remove_prefix(p.size());
            break;
        }
    }
    if (base == 10 && starts_with_i(s, "2#")) base = 2, s.remove_prefix(2);
    if (base == 10 && starts_with_i(s, "8#")) base = 8, s.remove_prefix(2);
    // STEP 7 allows underscores between digits of based numbers.
    std::string digits;
    // Underscores go only with a base prefix, so "2#1010_0001" is 161 while "1_000" is no number.
    for (char c : s)
        if (!(c == '_' && base != 10)) digits += c;
    // Catches a lone sign or prefix such as "16#".
    if (digits.empty()) return why = quoted(text, " is no number"), false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec == std::errc::result_out_of_range)
        return why = quoted(text, " is out of range"), false;
    if (ec != std::errc() || end != digits.data() + digits.size())
        return why = quoted(text, " is no number"), false;
    return true;
}

bool parse_real(std::string_view s, double& v, std::string& why)
{
    std::string_view text = trim(s);
    std::string_view t = text;
    // from_chars does not accept a leading plus sign.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    bool neg = !t.empty() && t[0] == '-';
    std::string_view body = neg ? t.substr(1) : t;
    if (iequals(body, "nan")) return v = std::nan(""), true;
    if (iequals(body, "inf") || iequals(body, "infinity")) return v = neg ? -INFINITY : INFINITY, true;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // A number too large for double, such as "1e999", is reported as no number too.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return why = quoted(text, " is no number"), false;
    return true;
}

// Narrowing to float first keeps the text short: the float nearest 0.1 prints as "0.1", not as the
// longer digits of its double.
std::string real_text(double v, bool as_float)
{
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = as_float ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v))
                      : std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the length comes from r.ptr.
    return std::string(buf, r.ptr);
}

void json_string(std::string_view s, std::string& out)
{
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                // PLC characters are single bytes: each is its own code point.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

}  // namespace tags
