// Addresses as PLC tools write them. S7: DB10.DBX4.3, DB10.DBB4,
// DB10.DBW4, DB10.DBD4 with an optional ":TYPE" (and "[n]"), or the short
// form DB10:4:TYPE / DB10:4.3. S5: DB10.DW4, DL4, DR4, DD4, D4.3 (data
// words), DX for extended blocks, with an optional ":FORMAT".
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "qx_tags.h"
#include "tag_internal.h"
#include "tag_types.h"

namespace tags {

namespace {

constexpr long max_end = 65534;  // a job reaches bytes 0..65533

// A position in the address plus the first error met. Input letters are compared in upper case, so
// take and take_word must be given upper-case text; db10.dbw4 then reads like DB10.DBW4.
struct cursor {
    std::string_view s;
    size_t pos = 0;
    std::string error;
    size_t error_pos = 0;

    bool at_end() const { return pos >= s.size(); }
    // The end reads as '\0', so callers can look ahead without a length test of their own.
    char peek() const { return at_end() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos]))); }
    bool take(char c)
    {
        if (peek() != c) return false;
        ++pos;
        return true;
    }
    bool take_word(std::string_view w)
    {
        // pos never passes the end of s, so the subtraction cannot wrap.
        if (s.size() - pos < w.size()) return false;
        for (size_t i = 0; i < w.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(s[pos + i])) != w[i]) return false;
        pos += w.size();
        return true;
    }
    bool fail(const std::string& why, size_t at)
    {
        // The first error stays. Its position counts from 0 here; parse_address adds 1 for the
        // column.
        if (error.empty()) error = why, error_pos = at;
        return false;
    }
    bool fail(const std::string& why) { return fail(why, pos); }
    bool number(long max, long& v, const char* what)
    {
        size_t start = pos;
        v = 0;
        while (!at_end() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            v = v * 10 + (s[pos++] - '0');
            // Tested after each digit, so v stops just past max and a long row of digits cannot
            // overflow it.
            if (v > max) return fail(std::string(what) + " above " + std::to_string(max), start);
        }
        if (pos == start) return fail(std::string(what) + " expected");
        return true;
    }
};

// ":TYPE" or ":TYPE[n]" or ":STRING[n]" after the address proper.
bool read_type(cursor& c, const type_entry*& type, long& count, long& length)
{
    // Leaves count and length at 0 when no bracket follows the name. parse_into takes a count of 0
    // as one element, so INT and INT[1] have the same size but a different count.
    size_t start = c.pos;
    while (!c.at_end() && (std::isalnum(static_cast<unsigned char>(c.s[c.pos])) || c.s[c.pos] == '_')) ++c.pos;
    std::string_view name = c.s.substr(start, c.pos - start);
    if (name.empty()) return c.fail("type expected");
    type = type_by_name(name);
    if (!type) return c.fail("unknown type \"" + std::string(name) + "\"", start);
    count = length = 0;
    if (c.take('[')) {
        size_t at = c.pos;
        long n = 0;
        // The bracket means characters for a STRING and elements for the other types. This wide
        // limit only bounds the number; the tighter rule for strings follows.
        if (!c.number(65534, n, type->type == QX_TAG_STRING ? "string length" : "array length")) return false;
        if (type->type == QX_TAG_STRING) {
            if (n > QX_TAGS_STRING_MAX) return c.fail("string length above 254", at);
            length = n;
        } else {
            // at is just behind the bracket, so at - 1 makes the message point to the bracket
            // itself.
            if (!type->arrays) return c.fail(std::string(type->name) + " cannot be an array", at - 1);
            if (n < 1) return c.fail("array length below 1", at);
            count = n;
        }
        if (!c.take(']')) return c.fail("']' expected");
    } else if (type->type == QX_TAG_STRING) {
        return c.fail("STRING needs its length: STRING[n]");
    }
    return true;
}

const char* s5_formats = "KH, KM, KF, KY, KC, KG, KT, KZ";

bool parse_into(cursor& c, qx_tag& t)
{
    // Block: DB or DX.
    if (c.take_word("DB")) {
        t.block_typ = 'D';
    } else if (c.take_word("DX")) {
        t.block_typ = 'X';
    } else {
        return c.fail("DB or DX expected");
    }
    long db = 0;
    if (!c.number(65535, db, "block number")) return false;
    t.db = static_cast<int32_t>(db);
    // A bit of -1 means that the address names no bit. The checks below test for bit >= 0, and -1
    // is also what ends up in the tag.
    long byte = 0, bit = -1;
    int width = 0;  // 0: from the type (short form)
    const type_entry* type = nullptr;

    if (c.take(':')) {
        // Short form: DB10:4:INT or DB10:4.3[:BOOL].
        if (t.block_typ == 'X') return c.fail("DX blocks take S5 addresses (DX10.DW4)", c.pos - 1);
        t.syntax = QX_TAG_SYNTAX_S7;
        // The highest start is 65533, the last byte a job reaches. Whether the whole tag fits is
        // checked at the end, when its size is known.
        if (!c.number(max_end - 1, byte, "byte address")) return false;
        if (c.take('.')) {
            size_t at = c.pos;
            // Reading up to 99 lets a bit such as 9 get the message about 7 below instead of one
            // about 99.
            if (!c.number(99, bit, "bit number")) return false;
            if (bit > 7) return c.fail("bit " + std::to_string(bit) + " above 7", at);
            width = 1;
        }
        if (c.take(':')) {
            if (!c.at_end() || bit < 0) {
                size_t at = c.pos;
                long count = 0, length = 0;
                if (!read_type(c, type, count, length)) return false;
                t.count = static_cast<int32_t>(count), t.length = static_cast<int32_t>(length);
                if (type->syntax != QX_TAG_SYNTAX_S7)
                    return c.fail(std::string(type->name) + " is an S5 format: write DB" + std::to_string(db) +
                                      ".DW.. for S5 addresses",
                                  at);
                // Both sides must agree: DB10:4.3:INT has a bit without BOOL, DB10:4:BOOL has BOOL
                // without a bit.
                if ((bit >= 0) != (type->type == QX_TAG_BOOL))
                    return c.fail(bit >= 0 ? "a bit address is a BOOL" : "BOOL needs a bit address (DB10:4.3)", at);
            }
        } else if (bit < 0) {
            return c.fail("':' and a type expected (DB10:4:INT)");
        }
        // No type was read, which can only be a bit address such as DB10:4.3; the others have
        // failed above.
        if (!type) type = type_by_id(QX_TAG_BOOL);
        // A STRING takes two bytes more than its characters, so STRING[10] is 12 bytes wide. Other
        // types bring their width from the type table, as the short form has no unit letter.
        width = type->type == QX_TAG_STRING ? 2 + t.length : type->short_width;
    } else if (c.take('.')) {
        size_t area_at = c.pos;
        if (c.take_word("DB")) {
            // S7 long form.
            if (t.block_typ == 'X') return c.fail("DX blocks take S5 addresses (DX10.DW4)", area_at);
            t.syntax = QX_TAG_SYNTAX_S7;
            char unit = c.peek();
            const char* units = "XBWD";
            // The test for '\0' has to come first: strchr also finds the terminator of units, so
            // the end of the text would pass as a unit.
            if (!unit || !std::strchr(units, unit)) return c.fail("DBX, DBB, DBW or DBD expected", area_at);
            ++c.pos;
            if (!c.number(max_end - 1, byte, "byte address")) return false;
            width = unit == 'X' ? 1 : unit == 'B' ? 1 : unit == 'W' ? 2 : 4;
            if (unit == 'X') {
                if (!c.take('.')) return c.fail("'.' and a bit number expected (DBX4.3)");
                size_t at = c.pos;
                if (!c.number(99, bit, "bit number")) return false;
                if (bit > 7) return c.fail("bit " + std::to_string(bit) + " above 7", at);
            }
            static const int defaults[] = {QX_TAG_BOOL, QX_TAG_BYTE, QX_TAG_WORD, QX_TAG_DWORD};
            // The order of defaults must follow the letters in units, since the letter's place
            // there is the index here.
            type = type_by_id(defaults[std::strchr(units, unit) - units]);
        } else {
            // S5 data words: DW, DL, DR, DD, D w.b.
            t.syntax = QX_TAG_SYNTAX_S5;
            char unit = 0;
            // The two-letter units are tried first. A lone D counts only with a digit behind it,
            // as in D4.3.
            if (c.take_word("DW")) unit = 'W';
            else if (c.take_word("DL")) unit = 'L';
            else if (c.take_word("DR")) unit = 'R';
            else if (c.take_word("DD")) unit = 'D';
            else if (c.take('D') && std::isdigit(static_cast<unsigned char>(c.peek()))) unit = 'B';
            else return c.fail("DBX, DBB, DBW, DBD (S7) or DW, DL, DR, DD, D (S5) expected", area_at);
            long word = 0;
            // The highest word is 32766, which covers bytes 65532 and 65533.
            if (!c.number(max_end / 2 - 1, word, "data word")) return false;
            // S5 addresses count words, tags count bytes: DW4 starts at byte 8. DL4 is that byte,
            // and DR4 is byte 9.
            byte = 2 * word;
            width = unit == 'D' ? 4 : unit == 'W' ? 2 : 1;
            if (unit == 'R') ++byte;
            if (unit == 'B') {
                if (!c.take('.')) return c.fail("'.' and a bit number expected (D4.3)");
                size_t at = c.pos;
                if (!c.number(99, bit, "bit number")) return false;
                if (bit > 15) return c.fail("bit " + std::to_string(bit) + " above 15", at);
                // Bits 8..15 are in the left byte of the word.
                if (bit < 8) ++byte;
                else bit -= 8;
            }
            // Without a ":FORMAT" a data word address is read as KH, whatever its width.
            type = type_by_id(unit == 'B' ? QX_TAG_BOOL : QX_TAG_KH);
        }
        if (c.take(':')) {
            size_t at = c.pos;
            long count = 0, length = 0;
            const type_entry* given = nullptr;
            if (!read_type(c, given, count, length)) return false;
            t.count = static_cast<int32_t>(count), t.length = static_cast<int32_t>(length);
            // Bit addresses skip this check, as the BOOL check below settles their type.
            if (t.syntax == QX_TAG_SYNTAX_S5 && bit < 0 && given->syntax != QX_TAG_SYNTAX_S5)
                return c.fail(std::string(given->name) + " is no S5 format (" + s5_formats + ")", at);
            if (t.syntax == QX_TAG_SYNTAX_S7 && given->syntax != QX_TAG_SYNTAX_S7)
                return c.fail(std::string(given->name) + " is an S5 format: S5 addresses are DB10.DW4", at);
            if ((bit >= 0) != (given->type == QX_TAG_BOOL))
                return c.fail(bit >= 0 ? "a bit address is a BOOL" : "BOOL needs a bit address", at);
            if (given->type == QX_TAG_STRING) {
                // Width 1 can only be DBB here, since a DBX address carries a bit and has failed
                // the BOOL check.
                if (width != 1) return c.fail("a STRING starts at a byte address (DBB)", at);
                width = 2 + t.length;
            } else if (!(given->widths & (1u << width))) {
                return c.fail(std::string(given->name) + " does not fit " + std::to_string(width) +
                                  (width == 1 ? " byte" : " bytes"),
                              at);
            }
            type = given;
        }
    } else {
        return c.fail("'.' or ':' expected");
    }
    if (!c.at_end()) return c.fail("unexpected \"" + std::string(c.s.substr(c.pos)) + "\"");
    t.type = type->type;
    t.byte = static_cast<int32_t>(byte);
    t.bit = static_cast<int32_t>(bit);
    long n = t.count > 0 ? t.count : 1;
    // DB10.DBW4:INT[10] gives 2 * 10 = 20 bytes, 4..23. The limits on width and count keep the
    // product well within a long.
    long size = static_cast<long>(width) * n;
    if (byte + size > max_end) {
        // The address as a whole is too long, not one part of it, so the message points to its
        // first column.
        c.pos = 0;
        return c.fail("bytes " + std::to_string(byte) + ".." + std::to_string(byte + size - 1) +
                      " beyond the last byte 65533 of a job");
    }
    t.size = static_cast<int32_t>(size);
    return true;
}

}  // namespace

int parse_address(std::string_view address, int cpu, qx_tag& t, std::string& message)
{
    t = qx_tag{};
    std::string_view a = address;
    while (!a.empty() && std::isspace(static_cast<unsigned char>(a.front()))) a.remove_prefix(1);
    while (!a.empty() && std::isspace(static_cast<unsigned char>(a.back()))) a.remove_suffix(1);
    // Refused at the full buffer size, because the closing NUL needs a place in t.address. The
    // message quotes only the first 40 characters.
    if (a.size() >= QX_TAGS_ADDRESS_SIZE) {
        message = std::string(a.substr(0, 40)) + "...: address longer than " +
                  std::to_string(QX_TAGS_ADDRESS_SIZE - 1) + " characters";
        return QX_TAGS_E_ADDRESS;
    }
    if (cpu < 0 || cpu > 15) {
        message = std::string(a) + ": cpu " + std::to_string(cpu) + " outside 0..15";
        return QX_TAGS_E_ADDRESS;
    }
    cursor c;
    c.s = a;
    if (!parse_into(c, t)) {
        // The column counts within the trimmed address, not the text as the caller passed it.
        message = std::string(a) + ": " + c.error + " (at column " + std::to_string(c.error_pos + 1) + ")";
        // parse_into fills t as it goes, so a failed address must not leave half a tag behind.
        t = qx_tag{};
        return QX_TAGS_E_ADDRESS;
    }
    t.cpu = cpu;
    std::memcpy(t.address, a.data(), a.size());
    t.address[a.size()] = '\0';
    // A tag goes by its address until it is given a name; loader::add puts the file's name over
    // this one.
    std::memcpy(t.name, t.address, sizeof t.name);
    return QX_TAGS_OK;
}

}  // namespace tags
