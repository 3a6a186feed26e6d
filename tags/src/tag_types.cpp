/*
 * Converts one element of a tag between controller bytes, an element value and text, for the S7
 * types and the S5 formats. Each row of the table ties a type to four functions, and type_by_id or
 * type_by_name finds the row. Reading goes from bytes through a dec_ function into the element,
 * then through a fmt_ function that appends to out; writing goes from text through a parse_
 * function into the element, then through an enc_ function to bytes. Parsers mostly check the
 * form, while encoders check range and length. A function that refuses returns false with the
 * reason in why.
 */
#include "tag_types.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tag_numbers.h"
#include "tag_times.h"

namespace tags {

namespace {

// ---- plain integers: unsigned, signed, and the S7 bit strings in hex ----

uint64_t max_unsigned(int width) { return width >= 8 ? ~0ULL : (1ULL << (8 * width)) - 1; }

// Widens to 64 bits whatever the width, so one decoder serves the 1, 2, 4 and 8 byte types. There
// is no bad pattern, hence no use of why.
bool dec_unsigned(const uint8_t* p, int w, const qx_tag&, element& e, std::string&)
{
    e.num.u = load_be(p, w);
    return true;
}

// Refuses rather than cutting off high bytes: at width 2 the bound is 65535, so 70000 fails and p
// stays untouched.
bool enc_unsigned(const element& e, int w, const qx_tag&, uint8_t* p, std::string& why)
{
    if (e.num.u > max_unsigned(w))
        return why = std::to_string(e.num.u) + " above " + std::to_string(max_unsigned(w)), false;
    store_be(p, w, e.num.u);
    return true;
}

// Takes "-0", whose magnitude is 0, but no other negative text. The width is not looked at: "300"
// for a BYTE passes here and is refused by enc_unsigned.
bool parse_unsigned(std::string_view s, int, element& e, std::string& why)
{
    bool neg = false;
    if (!parse_integer(s, neg, e.num.u, why)) return false;
    if (neg && e.num.u != 0) return why = "\"" + std::string(trim(s)) + "\" below 0", false;
    return true;
}

void fmt_unsigned(const element& e, int, bool, std::string& out) { out += std::to_string(e.num.u); }

// JSON gets a plain decimal number, since it has no 16# form. Otherwise two hex digits a byte are
// padded with zeros: 255 in a WORD gives 16#00FF.
void fmt_bits_hex(const element& e, int w, bool json, std::string& out)
{
    if (json) return fmt_unsigned(e, w, json, out);
    char buf[40];
    std::snprintf(buf, sizeof buf, "16#%0*llX", 2 * w, static_cast<unsigned long long>(e.num.u));
    out += buf;
}

bool dec_signed(const uint8_t* p, int w, const qx_tag&, element& e, std::string&)
{
    uint64_t u = load_be(p, w);
    // Sign extension: the two bytes FF FE load as 65534, bit 15 is set, and filling the bits above
    // 15 with ones gives -2. Eight bytes already fill the int64.
    if (w < 8 && (u >> (8 * w - 1)) != 0) u |= ~max_unsigned(w);
    e.num.i = static_cast<int64_t>(u);
    return true;
}

bool enc_signed(const element& e, int w, const qx_tag&, uint8_t* p, std::string& why)
{
    if (w < 8) {
        // At width 2 this gives 65535 >> 1 = 32767 and -32768. Eight bytes need no test, because
        // an int64 holds no value outside their range.
        int64_t hi = static_cast<int64_t>(max_unsigned(w) >> 1), lo = -hi - 1;
        if (e.num.i < lo || e.num.i > hi)
            return why = std::to_string(e.num.i) + " outside " + std::to_string(lo) + ".." +
                         std::to_string(hi),
                   false;
    }
    store_be(p, w, static_cast<uint64_t>(e.num.i));
    return true;
}

bool parse_signed(std::string_view s, int, element& e, std::string& why)
{
    bool neg = false;
    uint64_t m = 0;
    if (!parse_integer(s, neg, m, why)) return false;
    // The negative side reaches one further: 9223372036854775808 is refused as it stands but
    // accepted with a minus sign. Subtracting from 0 while still unsigned avoids the signed
    // overflow that negating this magnitude would cause.
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (m > limit + (neg ? 1 : 0)) return why = "\"" + std::string(trim(s)) + "\" is out of range", false;
    e.num.i = neg ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
    return true;
}

void fmt_signed(const element& e, int, bool, std::string& out) { out += std::to_string(e.num.i); }

// ---- BOOL: the bit is in t.bit of the one byte ----

bool dec_bool(const uint8_t* p, int, const qx_tag& t, element& e, std::string&)
{
    e.num.i = (p[0] >> t.bit) & 1;
    return true;
}

// Changes one bit and keeps the other seven, so p must already hold the current byte of the
// controller. With bit 3 the mask is 0x08: setting it turns 0x41 into 0x49, and clearing it turns
// that back into 0x41.
bool enc_bool(const element& e, int, const qx_tag& t, uint8_t* p, std::string& why)
{
    if (e.num.i != 0 && e.num.i != 1) return why = std::to_string(e.num.i) + " is no BOOL (0 or 1)", false;
    uint8_t mask = static_cast<uint8_t>(1u << t.bit);
    p[0] = static_cast<uint8_t>(e.num.i ? (p[0] | mask) : (p[0] & ~mask));
    return true;
}

bool parse_bool(std::string_view s, int, element& e, std::string& why)
{
    // The words match in either case, so "TRUE" and "On" work. Other numbers such as "2" are
    // refused rather than taken as true.
    s = trim(s);
    for (auto t : {"1", "true", "on"})
        if (iequals(s, t)) return e.num.i = 1, true;
    for (auto f : {"0", "false", "off"})
        if (iequals(s, f)) return e.num.i = 0, true;
    return why = "\"" + std::string(s) + "\" is no BOOL (0, 1, true, false)", false;
}

void fmt_bool(const element& e, int, bool json, std::string& out)
{
    out += json ? (e.num.i ? "true" : "false") : (e.num.i ? "1" : "0");
}

// ---- IEEE reals ----

bool dec_real(const uint8_t* p, int w, const qx_tag&, element& e, std::string&)
{
    uint64_t bits = load_be(p, w);
    // The four bytes must pass through a float, because the bits of a REAL mean nothing as a
    // double. memcpy takes the bits over unchanged, and widening to double is exact.
    if (w == 4) {
        uint32_t b32 = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &b32, 4);
        e.num.f = f;
    } else {
        std::memcpy(&e.num.f, &bits, 8);
    }
    return true;
}

bool enc_real(const element& e, int w, const qx_tag&, uint8_t* p, std::string& why)
{
    // Infinity and NaN given as such are written as they are; a finite value that would turn into
    // infinity, such as 1e39, is refused. Rounding to the nearest float is accepted silently.
    if (w == 4) {
        // Beyond means it would become infinite as a REAL: the largest
        // REAL's shortest text lies a little above it.
        if (std::isfinite(e.num.f) && std::isinf(static_cast<float>(e.num.f)))
            return why = real_text(e.num.f, false) + " beyond the range of REAL", false;
        float f = static_cast<float>(e.num.f);
        uint32_t b32;
        std::memcpy(&b32, &f, 4);
        store_be(p, 4, b32);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &e.num.f, 8);
        store_be(p, 8, bits);
    }
    return true;
}

bool parse_real_elem(std::string_view s, int, element& e, std::string& why) { return parse_real(s, e.num.f, why); }

void fmt_real(const element& e, int w, bool json, std::string& out)
{
    // JSON numbers have no form for infinity or NaN, so null stands in for them; the plain text
    // keeps the words of real_text.
    if (json && !std::isfinite(e.num.f)) return void(out += "null");
    out += real_text(e.num.f, w == 4);
}

// ---- characters ----

bool dec_chars(const uint8_t* p, int w, const qx_tag&, element& e, std::string&)
{
    // Takes the bytes as they are, NULs and blanks included, so the text has exactly w characters
    // and enc_chars can write it back unchanged.
    e.text.assign(reinterpret_cast<const char*>(p), w);
    return true;
}

bool enc_chars(const element& e, int w, const qx_tag&, uint8_t* p, std::string& why)
{
    // A shorter text is not padded: "A" for a two-character KC is refused, so the caller has to
    // give the blanks itself.
    if (static_cast<int>(e.text.size()) != w)
        return why = "needs exactly " + std::to_string(w) + " character" + (w > 1 ? "s" : "") +
                     ", not " + std::to_string(e.text.size()),
               false;
    std::memcpy(p, e.text.data(), w);
    return true;
}

bool parse_chars(std::string_view s, int, element& e, std::string&)
{
    // Not trimmed, because blanks are part of the characters and count towards the length the
    // encoder checks.
    e.text.assign(s);
    return true;
}

void fmt_chars(const element& e, int, bool json, std::string& out)
{
    if (json) return json_string(e.text, out);
    out += e.text;
}

// STRING[n]: max length byte, actual length byte, n characters.
bool dec_string(const uint8_t* p, int, const qx_tag& t, element& e, std::string& why)
{
    // The length byte comes from the controller and may hold anything up to 255. A value above the
    // declared length would carry the read past the element's 2 + length bytes, so it is refused.
    // p[0] plays no part here.
    int actual = p[1];
    if (actual > t.length)
        return why = "actual length " + std::to_string(actual) + " above STRING[" +
                     std::to_string(t.length) + "]",
               false;
    e.text.assign(reinterpret_cast<const char*>(p + 2), actual);
    return true;
}

bool enc_string(const element& e, int, const qx_tag& t, uint8_t* p, std::string& why)
{
    if (static_cast<int>(e.text.size()) > t.length)
        return why = std::to_string(e.text.size()) + " characters do not fit STRING[" +
                     std::to_string(t.length) + "]",
               false;
    // Writes the whole element, not just the text: "AB" in a STRING[4] gives 04 02 41 42 00 00.
    // Clearing first keeps remains of a longer old text out of the unused places.
    p[0] = static_cast<uint8_t>(t.length);
    p[1] = static_cast<uint8_t>(e.text.size());
    std::memset(p + 2, 0, t.length);
    std::memcpy(p + 2, e.text.data(), e.text.size());
    return true;
}

// ---- S5 formats ----

void fmt_kh(const element& e, int w, bool json, std::string& out)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llX", 2 * w, static_cast<unsigned long long>(e.num.u));
    if (json) return json_string(buf, out);
    out += buf;
}

bool parse_kh(std::string_view s, int w, element& e, std::string& why)
{
    s = trim(s);
    // KH is hex without a prefix, so "10" means 16. A text with 0x or a # is passed on as it is
    // and keeps its own base: "2#10" means 2. Putting 16# before such a text would give it two
    // prefixes.
    bool prefixed = s.size() > 2 && (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X" || s.find('#') != s.npos);
    bool neg = false;
    if (!parse_integer(prefixed ? s : "16#" + std::string(s), neg, e.num.u, why)) return false;
    if (neg) return why = "\"" + std::string(s) + "\" below 0", false;
    (void)w;
    return true;
}

void fmt_km(const element& e, int w, bool json, std::string& out)
{
    // Highest bit first with a blank between bytes, so 0x0102 shows as 00000001 00000010. The test
    // for b != 0 avoids a blank at the end.
    std::string bits;
    for (int b = 8 * w - 1; b >= 0; --b) {
        bits += ((e.num.u >> b) & 1) ? '1' : '0';
        if (b % 8 == 0 && b != 0) bits += ' ';
    }
    if (json) return json_string(bits, out);
    out += bits;
}

// Reads back what fmt_km writes, but blanks may stand anywhere. Fewer bits than the width count
// from the right, so "101" is 5. Leading zeros count as bits: nine digits for one byte are refused
// even if the first is 0.
bool parse_km(std::string_view s, int w, element& e, std::string& why)
{
    s = trim(s);
    uint64_t v = 0;
    int n = 0;
    for (char c : s) {
        if (c == ' ') continue;
        if (c != '0' && c != '1') return why = "\"" + std::string(s) + "\" is no bit pattern (0 and 1)", false;
        v = (v << 1) | static_cast<uint64_t>(c - '0');
        if (++n > 8 * w) return why = "\"" + std::string(s) + "\" has more than " + std::to_string(8 * w) + " bits", false;
    }
    if (n == 0) return why = "empty bit pattern", false;
    e.num.u = v;
    return true;
}

// KF: the editor's signed decimal "%+5.5d".
void fmt_kf(const element& e, int, bool json, std::string& out)
{
    if (json) return void(out += std::to_string(e.num.i));
    char buf[24];
    // The sign is shown for positive values too, and the precision pads to five digits: 42 gives
    // +00042 and -7 gives -00007.
    std::snprintf(buf, sizeof buf, "%+5.5lld", static_cast<long long>(e.num.i));
    out += buf;
}

// KY: each byte in decimal, "18,52".
void fmt_ky(const element& e, int w, bool json, std::string& out)
{
    std::string t;
    for (int i = w - 1; i >= 0; --i) {
        t += std::to_string((e.num.u >> (8 * i)) & 0xFF);
        if (i) t += ',';
    }
    if (json) return json_string(t, out);
    out += t;
}

// The first byte ends up highest: "18,52" gives 18 * 256 + 52 = 4660. The number of parts must
// equal the width, so a lone "18" fits a one-byte tag but not a word.
bool parse_ky(std::string_view s, int w, element& e, std::string& why)
{
    s = trim(s);
    uint64_t v = 0;
    int n = 0;
    size_t pos = 0;
    while (true) {
        size_t comma = s.find(',', pos);
        std::string_view part = s.substr(pos, comma == s.npos ? s.npos : comma - pos);
        bool neg = false;
        uint64_t b = 0;
        if (!parse_integer(part, neg, b, why)) return false;
        if (neg || b > 255) return why = "byte \"" + std::string(trim(part)) + "\" outside 0..255", false;
        v = (v << 8) | b;
        if (++n > w) return why = "\"" + std::string(s) + "\" has more than " + std::to_string(w) + " bytes", false;
        if (comma == s.npos) break;
        pos = comma + 1;
    }
    if (n != w) return why = "\"" + std::string(s) + "\" needs " + std::to_string(w) + " bytes (KY " +
                             (w == 2 ? "hi,lo)" : "n)"),
                false;
    e.num.u = v;
    return true;
}

// KC: the editor shows 'AB' with '.' for what does not print.
void fmt_kc(const element& e, int, bool json, std::string& out)
{
    // The quotes and dots are for display. JSON gets the text itself, because a dot put in for a
    // control character could not be turned back.
    if (json) return json_string(e.text, out);
    out += '\'';
    for (unsigned char c : e.text) out += (c < 32 || c >= 128) ? '.' : static_cast<char>(c);
    out += '\'';
}

bool parse_kc(std::string_view s, int, element& e, std::string&)
{
    // Strips one pair of outer quotes, so 'AB' as fmt_kc shows it and bare AB both give two
    // characters. Nothing is trimmed; enc_chars then checks the length.
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
    e.text.assign(s);
    return true;
}

// KG, S5 floating point: the high byte is the exponent E (8-bit two's
// complement), the low three bytes the mantissa M (24-bit two's
// complement, a fraction with the point after the sign bit); the value is
// M / 2^23 * 2^E. Normalised: 0.5 <= |M / 2^23| < 1, with -1.0 as the
// negative end (so the bit after the sign differs from the sign). Zero is
// exponent -128 with mantissa 0.
constexpr double kg_max = (1.0 - 1.0 / 8388608.0) * 1.7014118346046923e38;  // (1-2^-23)*2^127
// Both bounds serve the messages of enc_kg; its checks work on the exponent.
constexpr double kg_min = 0.5 * 2.938735877055719e-39;                       // 0.5*2^-128

bool dec_kg(const uint8_t* p, int, const qx_tag&, element& e, std::string&)
{
    int exponent = static_cast<int8_t>(p[0]);
    int32_t m = static_cast<int32_t>((static_cast<uint32_t>(p[1]) << 16) | (p[2] << 8) | p[3]);
    // Bit 23 is the sign of the 24-bit mantissa, so 0x800000 becomes -8388608. For bytes 01 40 00
    // 00 the mantissa is 4194304 and the result 4194304 * 2^(1 - 23) = 1.0. A double holds each
    // such value exactly.
    if (m & 0x800000) m -= 0x1000000;
    e.num.f = std::ldexp(static_cast<double>(m), exponent - 23);
    return true;
}

// Splits the value with frexp, rounds the fraction to 23 bits and then brings it into the normal
// form described above. For 1.0 the fraction is 0.5 with exponent 1, which gives 01 40 00 00; for
// -1.0 the mantissa becomes -8388608 with exponent 0, which gives 00 80 00 00.
bool enc_kg(const element& e, int, const qx_tag&, uint8_t* p, std::string& why)
{
    double v = e.num.f;
    if (!std::isfinite(v)) return why = real_text(v, false) + " is no KG number", false;
    if (v == 0) {
        p[0] = 0x80, p[1] = p[2] = p[3] = 0;
        return true;
    }
    int exponent = 0;
    double f = std::frexp(v, &exponent);  // 0.5 <= |f| < 1
    long long m = std::llround(std::ldexp(f, 23));
    // 8388608 does not fit the positive side of 24 bits, so it is halved and the exponent raised.
    // -8388608 does fit and needs no such step.
    if (m == 8388608LL) m = 4194304, ++exponent;  // rounded up to 1.0
    // -0.5 is -1.0 one exponent down; at the smallest exponent it stays -0.5.
    if (m == -4194304LL && exponent > -128) m = -8388608, --exponent;
    // Tested after both adjustments, since they move the exponent: -2^127 comes from frexp with
    // 128 and ends at 127, which is allowed, while +2^127 stays at 128 and is refused. Too small a
    // value is refused as well, not turned into 0.
    if (exponent > 127)
        return why = real_text(v, false) + " beyond the largest KG (" + real_text(kg_max, false) + ")", false;
    if (exponent < -128)
        return why = real_text(v, false) + " below the smallest KG (" + real_text(kg_min, false) + ")", false;
    p[0] = static_cast<uint8_t>(static_cast<int8_t>(exponent));
    store_be(p + 1, 3, static_cast<uint64_t>(m) & 0xFFFFFF);
    return true;
}

void fmt_kg(const element& e, int w, bool json, std::string& out)
{
    // KG carries 23 bits: the shortest float text reads back the same,
    // except below the normal floats, where a float keeps fewer bits.
    if (json && !std::isfinite(e.num.f)) return void(out += "null");
    const std::string short_text = real_text(e.num.f, true);
    element back;
    std::string why;
    uint8_t mine[4] = {}, again[4] = {};
    const qx_tag none{};
    // Encodes the value and its short text and compares the four bytes. If they differ or one of
    // the steps fails, the longer double text is used, so the short form appears just where it
    // reads back to the same KG.
    const bool same = parse_real(short_text, back.num.f, why) && enc_kg(e, w, none, mine, why) &&
                      enc_kg(back, w, none, again, why) && std::memcmp(mine, again, 4) == 0;
    out += same ? short_text : real_text(e.num.f, false);
}

// KZ, S5 counter value: three BCD digits in bits 11..0; bits 15..12 carry
// nothing in a data word and are written 0.
bool dec_kz(const uint8_t* p, int, const qx_tag&, element& e, std::string& why)
{
    // The top four bits are masked off before the digits are read, so F123 counts as 123. A nibble
    // above 9, as in 012A, is refused by bcd_digits.
    unsigned v = static_cast<unsigned>(load_be(p, 2)) & 0x0FFF;
    int value = 0;
    if (!bcd_digits(v, 3, value, why)) return false;
    e.num.u = static_cast<uint64_t>(value);
    return true;
}

bool enc_kz(const element& e, int, const qx_tag&, uint8_t* p, std::string& why)
{
    // Has to come before the cast to int, and keeps the value to the three digits the word has
    // room for: 123 is stored as 0x0123.
    if (e.num.u > 999) return why = std::to_string(e.num.u) + " above 999 (KZ counts 0..999 in BCD)", false;
    store_be(p, 2, to_bcd(static_cast<int>(e.num.u)));
    return true;
}

// S5TIME and KT: time base in bits 13..12 (0: 10 ms, 1: 100 ms, 2: 1 s,
// 3: 10 s), three BCD digits in bits 11..0; the value is in ms.
bool dec_s5time(const uint8_t* p, int, const qx_tag&, element& e, std::string& why)
{
    // For example 0x2123 has time base 2 and digits 123, so it decodes to 123000 ms.
    int ms = 0;
    if (!s5time_decode(static_cast<unsigned>(load_be(p, 2)), ms, why)) return false;
    e.num.i = ms;
    return true;
}

// The time base a word was read with is not kept in the element. 0x2005, 5 s in steps of 1 s,
// decodes to 5000 ms and is written back as 0x0500, 500 steps of 10 ms: the same time in other
// bits.
bool enc_s5time(const element& e, int, const qx_tag&, uint8_t* p, std::string& why)
{
    unsigned word = 0;
    if (!s5time_encode(e.num.i, word, why)) return false;
    store_be(p, 2, word);
    return true;
}

// KT as S5 tools show it: "123.2" is 123 in time base 2 (1 s).
void fmt_kt(const element& e, int, bool json, std::string& out)
{
    unsigned word = 0;
    std::string why;
    // A value that fits no time base cannot be shown as digits and base, so its plain milliseconds
    // are given instead of an error.
    std::string t = s5time_encode(e.num.i, word, why) ? kt_text(word) : std::to_string(e.num.i);
    if (json) return json_string(t, out);
    out += t;
}

bool parse_kt(std::string_view s, int, element& e, std::string& why)
{
    s = trim(s);
    // The point tells the two forms apart: "5.2" is 5 in time base 2, so 5000 ms, while "5000"
    // without a point is taken as milliseconds.
    if (s.find('.') != s.npos) {
        int ms = 0;
        if (!kt_parse(s, ms, why)) return false;
        e.num.i = ms;
        return true;
    }
    return parse_signed(s, 2, e, why);
}

bool parse_ms(std::string_view s, int w, element& e, std::string& why)
{
    s = trim(s);
    int64_t ms = 0;
    // Durations such as "T#1m" are tried first, giving 60000; a text that is none falls through to
    // a plain count of milliseconds. S5TIME and TIME share this, and their encoders apply their
    // own limits.
    if (iec_duration(s, ms)) return e.num.i = ms, true;
    return parse_signed(s, w, e, why);
}

// ---- dates and times, as texts ----

bool dec_date(const uint8_t* p, int, const qx_tag&, element& e, std::string&)
{
    e.text = date_text(static_cast<int>(load_be(p, 2)));
    return true;
}

bool enc_date(const element& e, int, const qx_tag&, uint8_t* p, std::string& why)
{
    int days = 0;
    if (!date_parse(e.text, days, why)) return false;
    store_be(p, 2, static_cast<uint64_t>(days));
    return true;
}

bool dec_tod(const uint8_t* p, int, const qx_tag&, element& e, std::string& why)
{
    uint64_t ms = load_be(p, 4);
    // A day has 24 * 60 * 60 * 1000 = 86400000 ms, so 86399999 is the last valid count. The test
    // precedes the cast, as four bytes can hold more than an int.
    if (ms >= 86400000) return why = std::to_string(ms) + " ms is no time of day", false;
    e.text = tod_text(static_cast<int>(ms));
    return true;
}

bool enc_tod(const element& e, int, const qx_tag&, uint8_t* p, std::string& why)
{
    int ms = 0;
    if (!tod_parse(e.text, ms, why)) return false;
    store_be(p, 4, static_cast<uint64_t>(ms));
    return true;
}

bool dec_dt(const uint8_t* p, int, const qx_tag&, element& e, std::string& why)
{
    return dt_decode(p, e.text, why);
}

bool enc_dt(const element& e, int, const qx_tag&, uint8_t* p, std::string& why)
{
    return dt_encode(e.text, p, why);
}

bool parse_text(std::string_view s, int, element& e, std::string&)
{
    // Dates and times are not examined here: a malformed one passes as text and is refused when
    // enc_date, enc_tod or enc_dt converts it.
    e.text.assign(trim(s));
    return true;
}

void fmt_text(const element& e, int w, bool json, std::string& out) { fmt_chars(e, w, json, out); }

// Bit n stands for a width of n bytes, so one number can hold a set of widths: w1 | w2 | w4 is 2 +
// 4 + 16 = 22.
constexpr unsigned w1 = 1u << 1, w2 = 1u << 2, w4 = 1u << 4, w8 = 1u << 8;
constexpr int S7 = QX_TAG_SYNTAX_S7, S5 = QX_TAG_SYNTAX_S5;

// Types with the same bytes can differ in text alone: BYTE and USINT share decoder and encoder,
// but 15 shows as 16#0F for one and 15 for the other. STRING has width 0 because its size depends
// on the tag's length. A function must fill the same member, num or text, that the others of its
// row use.
const type_entry table[] = {
    {QX_TAG_BOOL, "BOOL", QX_VALUE_BOOL, S7, w1, 1, false, dec_bool, enc_bool, fmt_bool, parse_bool},
    {QX_TAG_BYTE, "BYTE", QX_VALUE_UINT, S7, w1, 1, true, dec_unsigned, enc_unsigned, fmt_bits_hex, parse_unsigned},
    {QX_TAG_WORD, "WORD", QX_VALUE_UINT, S7, w2, 2, true, dec_unsigned, enc_unsigned, fmt_bits_hex, parse_unsigned},
    {QX_TAG_DWORD, "DWORD", QX_VALUE_UINT, S7, w4, 4, true, dec_unsigned, enc_unsigned, fmt_bits_hex, parse_unsigned},
    {QX_TAG_LWORD, "LWORD", QX_VALUE_UINT, S7, w8, 8, true, dec_unsigned, enc_unsigned, fmt_bits_hex, parse_unsigned},
    {QX_TAG_SINT, "SINT", QX_VALUE_INT, S7, w1, 1, true, dec_signed, enc_signed, fmt_signed, parse_signed},
    {QX_TAG_USINT, "USINT", QX_VALUE_UINT, S7, w1, 1, true, dec_unsigned, enc_unsigned, fmt_unsigned, parse_unsigned},
    {QX_TAG_INT, "INT", QX_VALUE_INT, S7, w2, 2, true, dec_signed, enc_signed, fmt_signed, parse_signed},
    {QX_TAG_UINT, "UINT", QX_VALUE_UINT, S7, w2, 2, true, dec_unsigned, enc_unsigned, fmt_unsigned, parse_unsigned},
    {QX_TAG_DINT, "DINT", QX_VALUE_INT, S7, w4, 4, true, dec_signed, enc_signed, fmt_signed, parse_signed},
    {QX_TAG_UDINT, "UDINT", QX_VALUE_UINT, S7, w4, 4, true, dec_unsigned, enc_unsigned, fmt_unsigned, parse_unsigned},
    {QX_TAG_LINT, "LINT", QX_VALUE_INT, S7, w8, 8, true, dec_signed, enc_signed, fmt_signed, parse_signed},
    {QX_TAG_ULINT, "ULINT", QX_VALUE_UINT, S7, w8, 8, true, dec_unsigned, enc_unsigned, fmt_unsigned, parse_unsigned},
    {QX_TAG_REAL, "REAL", QX_VALUE_REAL, S7, w4, 4, true, dec_real, enc_real, fmt_real, parse_real_elem},
    {QX_TAG_LREAL, "LREAL", QX_VALUE_REAL, S7, w8, 8, true, dec_real, enc_real, fmt_real, parse_real_elem},
    {QX_TAG_CHAR, "CHAR", QX_VALUE_TEXT, S7, w1, 1, false, dec_chars, enc_chars, fmt_chars, parse_chars},
    {QX_TAG_STRING, "STRING", QX_VALUE_TEXT, S7, 0, 0, false, dec_string, enc_string, fmt_chars, parse_chars},
    {QX_TAG_S5TIME, "S5TIME", QX_VALUE_INT, S7, w2, 2, true, dec_s5time, enc_s5time, fmt_signed, parse_ms},
    {QX_TAG_TIME, "TIME", QX_VALUE_INT, S7, w4, 4, true, dec_signed, enc_signed, fmt_signed, parse_ms},
    {QX_TAG_DATE, "DATE", QX_VALUE_TEXT, S7, w2, 2, false, dec_date, enc_date, fmt_text, parse_text},
    {QX_TAG_TIME_OF_DAY, "TIME_OF_DAY", QX_VALUE_TEXT, S7, w4, 4, false, dec_tod, enc_tod, fmt_text, parse_text},
    {QX_TAG_DATE_AND_TIME, "DATE_AND_TIME", QX_VALUE_TEXT, S7, w8, 8, false, dec_dt, enc_dt, fmt_text, parse_text},
    {QX_TAG_KH, "KH", QX_VALUE_UINT, S5, w1 | w2 | w4, 2, true, dec_unsigned, enc_unsigned, fmt_kh, parse_kh},
    {QX_TAG_KM, "KM", QX_VALUE_UINT, S5, w1 | w2 | w4, 2, true, dec_unsigned, enc_unsigned, fmt_km, parse_km},
    {QX_TAG_KF, "KF", QX_VALUE_INT, S5, w2, 2, true, dec_signed, enc_signed, fmt_kf, parse_signed},
    {QX_TAG_KY, "KY", QX_VALUE_UINT, S5, w1 | w2, 2, true, dec_unsigned, enc_unsigned, fmt_ky, parse_ky},
    {QX_TAG_KC, "KC", QX_VALUE_TEXT, S5, w1 | w2, 2, false, dec_chars, enc_chars, fmt_kc, parse_kc},
    {QX_TAG_KG, "KG", QX_VALUE_REAL, S5, w4, 4, true, dec_kg, enc_kg, fmt_kg, parse_real_elem},
    {QX_TAG_KT, "KT", QX_VALUE_INT, S5, w2, 2, true, dec_s5time, enc_s5time, fmt_kt, parse_kt},
    {QX_TAG_KZ, "KZ", QX_VALUE_UINT, S5, w2, 2, true, dec_kz, enc_kz, fmt_unsigned, parse_unsigned},
};

}  // namespace

// The entry belongs to the constant table, so the pointer stays valid and must not be freed. An
// unknown type gives null, which callers have to test.
const type_entry* type_by_id(int type)
{
    for (const auto& t : table)
        if (t.type == type) return &t;
    return nullptr;
}

const type_entry* type_by_name(std::string_view name)
{
    // Letter case does not matter, but the whole name must match.
    for (const auto& t : table)
        if (iequals(name, t.name)) return &t;
    // IEC's short names of the time types.
    if (iequals(name, "TOD")) return type_by_id(QX_TAG_TIME_OF_DAY);
    if (iequals(name, "DT")) return type_by_id(QX_TAG_DATE_AND_TIME);
    return nullptr;
}

// Bytes of one element, from the size of the whole tag: 20 bytes with a count of 10 give 2. A
// count of 0 is treated as one element, which also avoids dividing by 0. For STRING the width
// comes from its declared length plus the two length bytes, so STRING[10] gives 12.
int element_width(const qx_tag& t)
{
    if (t.type == QX_TAG_STRING) return 2 + t.length;
    int n = t.count > 0 ? t.count : 1;
    return t.size / n;
}

}  // namespace tags
