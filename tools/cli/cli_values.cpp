/*
 * Turns text into numbers and into the bytes of a write. parse_number is the strict base on which
 * append_value builds single decimal or 0x values; append_hex_byte, printed_bytes and json_bytes
 * read the forms that fetch prints. The readers append to out and give their reason in error, and
 * finish_write_data picks among them by the request's format.
 */
#include "cli_values.h"

#include <cerrno>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace {

bool all_of(const std::string& s, size_t from, bool hex)
{
    // No digits at all is a failure, so "", "-" and "0x" are not numbers.
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        bool ok = (c >= '0' && c <= '9') ||
                  (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!ok) return false;
    }
    return true;
}

// "05" or "-010": as a C program or a shell reads it, octal perhaps, and
// fetch prints its hex bytes so ("05 22"); a write refuses it rather than
// guess.
bool leading_zero(const std::string& text)
{
    // Steps over a minus sign, so "-010" is caught like "010". A lone "0" and "0x05" pass, since
    // no decimal digit follows their first zero.
    size_t d = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > d + 1 && text[d] == '0' && text[d + 1] >= '0' && text[d + 1] <= '9';
}

bool hex_digits_from(const std::string& s, size_t from, size_t n)
{
    return s.size() == from + n && all_of(s, from, true);
}

bool printed_byte(const std::string& t) { return hex_digits_from(t, 0, 2); }

bool printed_word(const std::string& t)
{
    return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && hex_digits_from(t, 2, 4);
}

}  // namespace

// Sign and 0x are taken off first and the rest must be digits only, so strtol never meets a blank,
// a '+' or a second sign that it would accept. "-0x10" gives -16. value is set only on success.
bool parse_number(const std::string& text, long min, long max, long& value)
{
    if (text.size() > 20) return false;
    bool negative = !text.empty() && text[0] == '-';
    size_t digits = negative ? 1 : 0;
    bool hex = text.size() > digits + 1 && text[digits] == '0' &&
               (text[digits + 1] == 'x' || text[digits + 1] == 'X');
    if (hex) digits += 2;
    if (!all_of(text, digits, hex)) return false;
    errno = 0;
    long v = std::strtol(text.c_str() + digits, nullptr, hex ? 16 : 10);
    // On overflow strtol returns LONG_MAX, which could pass for a real value. Below, v is never
    // negative before the sign is applied, so -v cannot overflow.
    if (errno == ERANGE) return false;
    if (negative) v = -v;
    if (v < min || v > max) return false;
    value = v;
    return true;
}

bool append_value(const std::string& text, bool as_bytes, std::vector<uint8_t>& out,
                  std::string& error)
{
    long v = 0;
    const bool ambiguous = leading_zero(text);
    if (as_bytes) {
        if (ambiguous || !parse_number(text, -128, 0xff, v)) {
            error = "bad byte value '" + text + "' (0..255, 0x00..0xff or -128..-1)";
            return false;
        }
        // The mask gives two's complement: -1 and 255 both become ff.
        out.push_back(static_cast<uint8_t>(v & 0xff));
        return true;
    }
    if (ambiguous || !parse_number(text, -32768, 0xffff, v)) {
        error = "bad word value '" + text + "' (0..65535, 0x0000..0xffff or -32768..-1)";
        return false;
    }
    // -2 is stored as ff fe, 4660 (0x1234) as 12 34.
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    out.push_back(static_cast<uint8_t>(v & 0xff));
    return true;
}

std::vector<std::string> split_values(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
            // Runs of separators yield no empty tokens: "1,, 2" gives "1" and "2".
            if (!current.empty()) tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(current);
    return tokens;
}

bool append_hex_byte(const std::string& text, std::vector<uint8_t>& out, std::string& error)
{
    // The prefix counts only with something after it, so from never exceeds the size and the
    // subtraction below cannot wrap. "0xa" gives 0a; a bare "0x" fails at the 'x'.
    size_t from = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    if (text.size() - from < 1 || text.size() - from > 2 || !all_of(text, from, true)) {
        error = "bad hex byte '" + text + "' (00..ff, as fetch prints them)";
        return false;
    }
    out.push_back(static_cast<uint8_t>(std::strtoul(text.c_str() + from, nullptr, 16)));
    return true;
}

// Here and in json_bytes, bytes are appended as they are checked, so a false return can leave some
// in out; finish_write_data clears them.
bool printed_bytes(const std::string& text, std::vector<uint8_t>& out, std::string& error)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (text[first] == '{' || text[first] == '['))
        return json_bytes(text, out, error);
    const std::vector<std::string> tokens = split_values(text);
    // Blank input is no error here; finish_write_data refuses the empty result.
    if (tokens.empty()) return true;
    const bool words = printed_word(tokens[0]);
    // "12 ab" is taken as bytes 12 and ab. "300" has neither shape and is refused, and "0x12ab 0a"
    // fails at its second token.
    if (!words && !printed_byte(tokens[0])) {
        error = "values on standard input are not as fetch prints them: '" + tokens[0] +
                "' (hex bytes such as 0a ff, words such as 0x12ab, or JSON; --words or --bytes for decimal values)";
        return false;
    }
    for (const auto& t : tokens) {
        if (!(words ? printed_word(t) : printed_byte(t))) {
            error = "bad value '" + t + "' on standard input: the first, '" + tokens[0] + "', makes them " +
                    (words ? "words such as 0x12ab" : "hex bytes such as 0a");
            return false;
        }
        // Base 16 lets strtoul skip the 0x of a word itself.
        const unsigned long v = std::strtoul(t.c_str(), nullptr, 16);
        if (words) out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v & 0xff));
    }
    return true;
}

bool json_bytes(const std::string& text, std::vector<uint8_t>& out, std::string& error)
{
    // With exceptions off, a syntax error or text after the value gives a discarded document,
    // which is refused below.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    const nlohmann::json* data = &doc;
    if (doc.is_object()) {
        auto d = doc.find("data");
        data = d == doc.end() ? nullptr : &*d;
    }
    if (doc.is_discarded() || !data || !data->is_array()) {
        error = "bad JSON values (one object with \"data\": [bytes], as fetch --json prints it, or an array of bytes)";
        return false;
    }
    for (const auto& v : *data) {
        // 1.0 is a float and is refused. An unsigned number too large for int64_t turns negative
        // in the conversion and fails the lower bound.
        if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 255) {
            error = "bad JSON byte " + v.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
                    " (0..255)";
            return false;
        }
        out.push_back(static_cast<uint8_t>(v.get<int64_t>()));
    }
    if (doc.is_object()) {
        auto c = doc.find("count");
        // A missing count is accepted; "count":4 with three bytes in "data" is refused, which
        // catches an object whose data were shortened.
        if (c != doc.end() && !(c->is_number_integer() && c->get<int64_t>() == static_cast<int64_t>(data->size()))) {
            error = "bad JSON values: \"count\" is not the number of bytes in \"data\"";
            return false;
        }
    }
    return true;
}
