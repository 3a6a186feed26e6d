/*
 * Parses absolute addresses into tag_address and converts between a tag's bytes and its value.
 * Parsing stores a pointer to the type's row in the table, and decode_tag and encode_tag take
 * kind, width and sign from that row, so they need an address that was parsed successfully. Both
 * carry numbers through a 64-bit integer, high byte first in the block.
 */
#include "tag_types.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// Defined outside the unnamed namespace because the header declares it and tag_address points to
// it.
struct tag_type {
    const char* name;
    int width;  // bytes
    value_kind kind;
    bool is_signed;
    char default_for;  // the width letter (X, B, W, D) whose default it is, or 0
};

namespace {

constexpr tag_type types[] = {
    {"BOOL", 1, value_kind::boolean, false, 'X'},
    {"BYTE", 1, value_kind::integer, false, 'B'},
    {"USINT", 1, value_kind::integer, false, 0},
    {"SINT", 1, value_kind::integer, true, 0},
    {"WORD", 2, value_kind::integer, false, 'W'},
    {"UINT", 2, value_kind::integer, false, 0},
    {"INT", 2, value_kind::integer, true, 0},
    {"DWORD", 4, value_kind::integer, false, 'D'},
    {"UDINT", 4, value_kind::integer, false, 0},
    {"DINT", 4, value_kind::integer, true, 0},
    {"REAL", 4, value_kind::real, true, 0},
};

const tag_type* type_named(const std::string& n)
{
    for (const auto& t : types)
        if (n == t.name) return &t;
    return nullptr;
}

// The first row with the letter wins, so a letter should stand in one row only. The short form
// leaves the letter 0 but has to name its type, so it does not come here.
const tag_type* type_for_width(char letter)
{
    for (const auto& t : types)
        if (t.default_for == letter) return &t;
    return nullptr;
}

// Reads decimal digits at text[pos]; false when there are none or too many.
bool digits(const std::string& text, size_t& pos, int& out, int max)
{
    size_t start = pos;
    long v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        v = v * 10 + (text[pos] - '0');
        // Tested after each digit, so v cannot overflow however long the text is. pos stays on the
        // digit that went too far, and the error message points there.
        if (v > max) return false;
        ++pos;
    }
    if (pos == start) return false;
    out = static_cast<int>(v);
    return true;
}

// Returns false so that a caller can report and leave in one statement. pos counts from 0, the
// message from 1.
bool fail(const std::string& text, size_t pos, const char* why, std::string& error)
{
    error = "address \"" + text + "\" at character " + std::to_string(pos + 1) + ": " + why;
    return false;
}

// INT has width 2, so its range runs from -(1 << 15) = -32768 to 32767; WORD runs from 0 to 65535.
int64_t min_of(const tag_type& t)
{
    return t.is_signed ? -(int64_t{1} << (8 * t.width - 1)) : 0;
}

int64_t max_of(const tag_type& t)
{
    return t.is_signed ? (int64_t{1} << (8 * t.width - 1)) - 1 : (int64_t{1} << (8 * t.width)) - 1;
}

}  // namespace

double tag_value::number() const
{
    switch (kind) {
    case value_kind::boolean: return b ? 1.0 : 0.0;
    case value_kind::integer: return static_cast<double>(i);
    case value_kind::real: return d;
    }
    return 0.0;
}

// Values of different kinds are unequal even when number() agrees. Two NaNs count as equal here,
// unlike with a plain ==.
bool tag_value::operator==(const tag_value& o) const
{
    if (kind != o.kind) return false;
    if (kind == value_kind::boolean) return b == o.b;
    if (kind == value_kind::integer) return i == o.i;
    return d == o.d || (std::isnan(d) && std::isnan(o.d));
}

// Works on a local address and copies it to out at the end, so a failed parse leaves out as it
// was.
bool parse_tag_address(const std::string& text, tag_address& out, std::string& error)
{
    size_t pos = 0;
    if (text.compare(0, 2, "DB") != 0) return fail(text, 0, "expected \"DB\"", error);
    pos = 2;
    tag_address a;
    if (!digits(text, pos, a.db, 65535)) return fail(text, pos, "expected a block number", error);
    char width = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;  // short form DB10:4:TYPE
        if (!digits(text, pos, a.byte, 65533)) return fail(text, pos, "expected a byte address", error);
        // The second colon is not consumed: the type check shared with the long form starts from
        // it.
        if (pos >= text.size() || text[pos] != ':') return fail(text, pos, "expected \":\" and a type", error);
    } else if (text.compare(pos, 3, ".DB") == 0 && pos + 3 < text.size()) {
        width = text[pos + 3];
        if (!std::strchr("XBWD", width)) return fail(text, pos + 3, "expected X, B, W or D", error);
        pos += 4;
        if (!digits(text, pos, a.byte, 65533)) return fail(text, pos, "expected a byte address", error);
        if (width == 'X') {
            if (pos >= text.size() || text[pos] != '.') return fail(text, pos, "expected \".\" and a bit", error);
            ++pos;
            if (!digits(text, pos, a.bit, 7)) return fail(text, pos, "expected a bit 0..7", error);
        }
    } else {
        return fail(text, pos, "expected \".DBX\", \".DBB\", \".DBW\", \".DBD\" or \":\"", error);
    }
    if (pos < text.size() && text[pos] == ':') {
        a.type = type_named(text.substr(pos + 1));
        if (!a.type) return fail(text, pos + 1, "unknown type", error);
        // DB10.DBW4:REAL is refused, since W wants 2 bytes and REAL has 4. For X and the short
        // form wanted is 0 and the width is not compared.
        int wanted = width == 'B' ? 1 : width == 'W' ? 2 : width == 'D' ? 4 : 0;
        if (width == 'X' && a.type->kind != value_kind::boolean)
            return fail(text, pos + 1, "a bit address takes only BOOL", error);
        // The short form has no bit number, so DB10:4:BOOL is refused here too.
        if (width != 'X' && a.type->kind == value_kind::boolean)
            return fail(text, pos + 1, "BOOL needs a bit address (DBX)", error);
        if (wanted && a.type->width != wanted)
            return fail(text, pos + 1, "type does not fit the width", error);
    } else if (pos < text.size()) {
        return fail(text, pos, "unexpected characters", error);
    } else {
        // Without a type the unsigned default applies: DB10.DBD8 is a DWORD, not a DINT or REAL.
        a.type = type_for_width(width);
    }
    a.width = a.type->width;
    // The digit limit alone does not cover the width: byte 65532 with INT ends at 65534 and
    // passes, with DINT it ends at 65536 and is refused.
    if (a.byte + a.width > 65534) return fail(text, 0, "beyond the largest job", error);
    out = a;
    return true;
}

const char* tag_type_name(const tag_address& a) { return a.type ? a.type->name : "?"; }
value_kind tag_value_kind(const tag_address& a) { return a.type->kind; }

tag_value decode_tag(const tag_address& a, const uint8_t* bytes)
{
    tag_value v;
    v.kind = a.type->kind;
    if (v.kind == value_kind::boolean) {
        v.b = (bytes[0] >> a.bit) & 1;
        return v;
    }
    uint64_t raw = 0;
    for (int k = 0; k < a.width; ++k) raw = (raw << 8) | bytes[k];  // PLCs hold big-endian
    if (v.kind == value_kind::real) {
        uint32_t r32 = static_cast<uint32_t>(raw);
        float f;
        std::memcpy(&f, &r32, sizeof f);
        v.d = f;
    } else if (a.type->is_signed) {
        // Moves the sign bit up to bit 63 so that the shift back copies it down: an INT of FF FE
        // is 0xFFFE, shifted by 48 and back it is -2.
        int shift = 64 - 8 * a.width;
        v.i = static_cast<int64_t>(raw << shift) >> shift;
    } else {
        v.i = static_cast<int64_t>(raw);
    }
    return v;
}

// Every check comes before the first write, so bytes is unchanged when this returns false.
bool encode_tag(const tag_address& a, const tag_value& v, uint8_t* bytes, std::string& error)
{
    const tag_type& t = *a.type;
    if (t.kind == value_kind::boolean) {
        if (v.kind != value_kind::boolean) {
            error = "BOOL takes true or false";
            return false;
        }
        // Only the tag's bit changes: setting bit 4 in 0x03 gives 0x13. The caller must therefore
        // pass the block's current byte.
        bytes[0] = v.b ? (bytes[0] | (1u << a.bit)) : (bytes[0] & ~(1u << a.bit));
        return true;
    }
    uint64_t raw = 0;
    if (t.kind == value_kind::real) {
        // Integers are accepted for REAL through number(); a boolean has to be stopped here, as
        // number() would turn it into 0 or 1.
        if (v.kind == value_kind::boolean) {
            error = "REAL takes a number";
            return false;
        }
        double d = v.number();
        // Must come before the cast, because converting a double beyond float's range is
        // undefined. NaN and infinity are refused too.
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
            error = "out of range for REAL";
            return false;
        }
        float f = static_cast<float>(d);
        uint32_t r32;
        std::memcpy(&r32, &f, sizeof r32);
        raw = r32;
    } else {
        if (v.kind != value_kind::integer) {
            error = std::string(t.name) + " takes a whole number";
            return false;
        }
        if (v.i < min_of(t) || v.i > max_of(t)) {
            error = "out of range for " + std::string(t.name);
            return false;
        }
        // A negative value becomes two's complement, and the loop below keeps its low bytes: -2 as
        // INT is written as FF FE.
        raw = static_cast<uint64_t>(v.i);
    }
    for (int k = t.width - 1; k >= 0; --k) {
        bytes[k] = static_cast<uint8_t>(raw & 0xFF);
        raw >>= 8;
    }
    return true;
}
