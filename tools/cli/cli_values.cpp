#include "cli_values.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool all_of(const std::string& s, size_t from, bool hex)
{
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        bool ok = (c >= '0' && c <= '9') ||
                  (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!ok) return false;
    }
    return true;
}

}  // namespace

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
    if (as_bytes) {
        if (!parse_number(text, -128, 0xff, v)) {
            error = "bad byte value '" + text + "' (0..255, 0x00..0xff or -128..-1)";
            return false;
        }
        out.push_back(static_cast<uint8_t>(v & 0xff));
        return true;
    }
    if (!parse_number(text, -32768, 0xffff, v)) {
        error = "bad word value '" + text + "' (0..65535, 0x0000..0xffff or -32768..-1)";
        return false;
    }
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
            if (!current.empty()) tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(current);
    return tokens;
}
