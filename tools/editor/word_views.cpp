/*
 * Converts 16-bit data words to text and back for the four views and steps through the views. The
 * parsers leave *out alone when they refuse a text, so a caller's old value survives. KC has no
 * parser: its text does not show what an unprintable byte was, so apply_char_pair builds the new
 * word from the old one and the record of the edit.
 */
#include "word_views.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

word_view next_view(word_view v)
{
    switch (v) {
    case word_view::kh: return word_view::km;
    case word_view::km: return word_view::kf;
    case word_view::kf: return word_view::kc;
    case word_view::kc: return word_view::kh;
    }
    return word_view::kh;
}

const char* view_prefix(word_view v)
{
    switch (v) {
    case word_view::km: return " KM = ";
    case word_view::kh: return " KH = ";
    case word_view::kc: return " KC = ";
    case word_view::kf: return " KF = ";
    }
    return " KH = ";
}

// Has to follow the same order as next_view, or the F2 label would name the wrong view.
const char* view_switch_label(word_view v)
{
    switch (v) {
    case word_view::kh: return "--> KM";
    case word_view::km: return "--> KF";
    case word_view::kf: return "--> KC";
    case word_view::kc: return "--> KH";
    }
    return "--> KM";
}

// The index is not checked; in a buffer of 65536 bytes it may run from 0 to 32767.
uint16_t word_at(const unsigned char* data, int index)
{
    return static_cast<uint16_t>((data[2 * index] << 8) | data[2 * index + 1]);
}

void set_word_at(unsigned char* data, int index, uint16_t word)
{
    data[2 * index] = static_cast<unsigned char>(word >> 8);
    data[2 * index + 1] = static_cast<unsigned char>(word & 0xFF);
}

std::string bits_text(uint16_t word)
{
    std::string s;
    for (int bit = 15; bit >= 0; --bit) {
        s += (word >> bit) & 1 ? '1' : '0';
        // Bit 8 is the last bit of the high byte; with this blank the text has 17 characters.
        if (bit == 8) s += ' ';
    }
    return s;
}

namespace {

char shown_char(unsigned byte) { return byte < 32 || byte >= 127 ? '.' : static_cast<char>(byte); }

}  // namespace

std::string char_pair_text(uint16_t word)
{
    return {shown_char(word >> 8), shown_char(word & 0xFF)};
}

std::string view_field_text(word_view v, uint16_t word)
{
    char buf[32];
    switch (v) {
    case word_view::km: return bits_text(word);
    case word_view::kc: return char_pair_text(word);
    // The precision counts digits without the sign, so KF text always has 6 characters: 0xFFFF
    // gives "-00001" and 5 gives "+00005".
    case word_view::kf: std::snprintf(buf, sizeof buf, "%+5.5d", static_cast<int16_t>(word)); return buf;
    case word_view::kh: break;
    }
    std::snprintf(buf, sizeof buf, "%4.4X", word);
    return buf;
}

std::string view_value_text(word_view v, uint16_t word)
{
    if (v == word_view::kc) return "'" + char_pair_text(word) + "'";
    return view_field_text(v, word);
}

bool parse_number(const std::string& text, int base, long min, long max, long* out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol and strtoul set errno on overflow but do not clear it, so an old ERANGE would refuse
    // a good number.
    errno = 0;
    long value = 0;
    if (base == 16) {
        // scanf's %X: a minus sign wraps the value, which then fails the range.
        unsigned long u = std::strtoul(begin, &end, 16);
        // Compared as unsigned before the cast, so max must not be negative for base 16.
        if (end == begin || errno == ERANGE || u > static_cast<unsigned long>(max)) return false;
        value = static_cast<long>(u);
    } else {
        value = std::strtol(begin, &end, base);
        if (end == begin || errno == ERANGE) return false;
    }
    if (value < min || value > max) return false;
    *out = value;
    return true;
}

bool parse_hex_word(const std::string& text, uint16_t* out)
{
    long v = 0;
    if (!parse_number(text, 16, 0, 65535, &v)) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

bool parse_signed_word(const std::string& text, uint16_t* out)
{
    long v = 0;
    if (!parse_number(text, 10, -32768, 32767, &v)) return false;
    *out = static_cast<uint16_t>(static_cast<int16_t>(v));
    return true;
}

bool parse_bits(const std::string& text, uint16_t* out)
{
    // The limit is checked after each digit, so value cannot outgrow its 32 bits, and leading
    // zeros do not count. A text of blanks alone gives 0.
    uint32_t value = 0;
    for (char c : text) {
        if (c == ' ') continue;
        if (c != '0' && c != '1') return false;
        value = (value << 1) | static_cast<uint32_t>(c - '0');
        if (value > 0xFFFF) return false;
    }
    *out = static_cast<uint16_t>(value);
    return true;
}

uint16_t apply_char_pair(uint16_t old_word, const text_edit& edit)
{
    const unsigned old_bytes[2] = {static_cast<unsigned>(old_word >> 8), static_cast<unsigned>(old_word & 0xFF)};
    unsigned bytes[2];
    for (int k = 0; k < 2; ++k) {
        const int from = k < static_cast<int>(edit.from.size()) ? edit.from[k] : typed_here;
        const char c = k < static_cast<int>(edit.text.size()) ? edit.text[k] : ' ';
        // For 0x0741, shown as ".A", typing B over the A gives from 0, -1 and the word 0x0742;
        // inserting X in front gives from -1, 0 and the word 0x5807.
        bytes[k] = from >= 0 && from < 2 ? old_bytes[from] : static_cast<unsigned char>(c);
    }
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}
