/*
 * Parses JSON text into a json_value tree by recursive descent. json_parse sets a reader on the
 * text, and value() looks at the next character and hands over to string(), number() or literal(),
 * or calls itself for members and items. They share one position and one line counter, which only
 * move forward. The first failure stores its message with the line, and false then travels up
 * through the callers to json_parse, which copies the message out.
 */
#include "json_reader.h"

#include <cctype>

namespace tags {

namespace {

struct reader {
    std::string_view s;
    size_t pos = 0;
    int line = 1;
    std::string why;

    // Keeps the first reason only, so the place nearest the trouble is the one reported. Returning
    // false lets a parse step fail in one statement.
    bool fail(const std::string& reason)
    {
        if (why.empty()) why = "line " + std::to_string(line) + ": " + reason;
        return false;
    }
    void blanks()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) {
            // Strings refuse raw newlines, so lines can end only in the blanks between tokens and
            // counting here is enough.
            if (s[pos] == '\n') ++line;
            ++pos;
        }
    }
    bool literal(std::string_view w)
    {
        if (s.substr(pos, w.size()) != w) return fail("unexpected character");
        pos += w.size();
        return true;
    }
    bool hex4(unsigned& v)
    {
        if (pos + 4 > s.size()) return fail("short \\u escape");
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s[pos++];
            // The highest digit comes first: 00E9 builds up as 0, 0, 0xE, 0xE9.
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return fail("bad \\u escape");
        }
        return true;
    }
    // The caller must have seen the opening quote at pos; it is skipped unchecked.
    bool string(std::string& out)
    {
        ++pos;  // the opening quote
        out.clear();
        while (true) {
            if (pos >= s.size()) return fail("string not closed");
            unsigned char c = static_cast<unsigned char>(s[pos++]);
            if (c == '"') return true;
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (pos >= s.size()) return fail("string not closed");
            char e = s[pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned v = 0;
                if (!hex4(v)) return false;
                // hex4 has moved pos past the four digits, so pos - 4 finds them again for the
                // message. 00E9 becomes the single byte E9, while 20AC is refused.
                if (v > 0xFF) return fail("character \\u" + std::string(s.substr(pos - 4, 4)) + " is no single byte");
                out += static_cast<char>(v);
                break;
            }
            default: return fail("bad escape in a string");
            }
        }
    }
    // Checks the form and keeps the characters as written, so no precision is lost in a
    // conversion.
    bool number(std::string& out)
    {
        size_t start = pos;
        if (pos < s.size() && s[pos] == '-') ++pos;
        auto digits = [&] {
            size_t d = pos;
            while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
            return pos > d;
        };
        // A leading 0 is the whole integer part: of 012 this takes 0 and leaves 12, which the
        // caller then refuses.
        if (pos < s.size() && s[pos] == '0') ++pos;
        else if (!digits()) return fail("bad number");
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            if (!digits()) return fail("bad number");
        }
        if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
            ++pos;
            if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
            if (!digits()) return fail("bad number");
        }
        out.assign(s.substr(start, pos - start));
        return true;
    }
    bool value(json_value& v, int depth)
    {
        // Bounds the recursion, and so the stack, for hostile nesting. The outermost value has
        // depth 0, so 32 still passes and 33 fails.
        if (depth > 32) return fail("nested deeper than 32");
        blanks();
        // Taken after the blanks, so it is the line where the value itself begins.
        v.line = line;
        if (pos >= s.size()) return fail("value expected");
        char c = s[pos];
        if (c == '{') {
            v.kind = json_value::object_v;
            ++pos;
            blanks();
            if (pos < s.size() && s[pos] == '}') return ++pos, true;
            while (true) {
                blanks();
                if (pos >= s.size() || s[pos] != '"') return fail("member name expected");
                std::string name;
                if (!string(name)) return false;
                blanks();
                if (pos >= s.size() || s[pos] != ':') return fail("':' expected");
                ++pos;
                json_value member;
                if (!value(member, depth + 1)) return false;
                // Both lists grow together, so keys[i] belongs to values[i]. A repeated name is
                // kept twice and left to the caller.
                v.keys.push_back(std::move(name));
                v.values.push_back(std::move(member));
                blanks();
                // After a comma the loop demands another name, so {"a":1,} fails.
                if (pos < s.size() && s[pos] == ',') { ++pos; continue; }
                if (pos < s.size() && s[pos] == '}') return ++pos, true;
                return fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            v.kind = json_value::array_v;
            ++pos;
            blanks();
            if (pos < s.size() && s[pos] == ']') return ++pos, true;
            while (true) {
                json_value item;
                if (!value(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                blanks();
                if (pos < s.size() && s[pos] == ',') { ++pos; continue; }
                if (pos < s.size() && s[pos] == ']') return ++pos, true;
                return fail("',' or ']' expected");
            }
        }
        if (c == '"') return v.kind = json_value::string_v, string(v.text);
        if (c == 't') return v.kind = json_value::bool_v, v.boolean = true, literal("true");
        if (c == 'f') return v.kind = json_value::bool_v, v.boolean = false, literal("false");
        if (c == 'n') return v.kind = json_value::null_v, literal("null");
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return v.kind = json_value::number_v, number(v.text);
        return fail("unexpected character");
    }
};

}  // namespace

bool json_parse(std::string_view text, json_value& out, std::string& why)
{
    reader r;
    r.s = text;
    // Parsing appends to the lists, so an old tree has to go first. After a failure out may hold
    // part of the new one.
    out = json_value{};
    if (!r.value(out, 0)) return why = r.why, false;
    r.blanks();
    // One value is the whole text; only blanks may follow it.
    if (r.pos != text.size()) return r.fail("text after the value"), why = r.why, false;
    return true;
}

}  // namespace tags
