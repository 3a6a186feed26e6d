// Telegrams of the codec tests written as hex text ("03 00 00 22") and
// plain characters, so that tables show them as a reader of a trace would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using bytes_t = std::vector<uint8_t>;

inline bytes_t hex(const std::string& text)
{
    bytes_t out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    return out;
}

inline bytes_t text(const std::string& s) { return bytes_t(s.begin(), s.end()); }

inline bytes_t operator+(bytes_t a, const bytes_t& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string dump(const bytes_t& b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t c : b) {
        if (!s.empty())
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}
