/*
 * Converts BCD digits, S5 time words, IEC durations and the S7 date and time values between stored
 * form and text or milliseconds. The date functions count in days: days_from_civil and
 * civil_from_days do the calendar work, and days_1990 shifts the count to the S7 start date.
 * Parsers drop an optional type prefix, read fixed-width fields while advancing a position, and
 * accept the text only when nothing is left over. Functions with a why parameter return false on
 * bad input and put the reason there.
 */
#include "tag_times.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "tag_numbers.h"

namespace tags {

namespace {

// Milliseconds per count, indexed by the two-bit time base of an S5 time word.
constexpr int base_ms[4] = {10, 100, 1000, 10000};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int days_from_civil(int y, int m, int d)
{
    // The year is counted from March, so a leap day falls at its end and the month lengths follow
    // one formula. 1990-01-01 becomes year 1989, era 4, year of era 389 and day 306, which gives
    // day 7305.
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int z, int& y, int& m, int& d)
{
    z += 719468;
    // Integer division truncates toward zero, so negative day numbers are shifted first to land in
    // the earlier 400-year era.
    int era = (z >= 0 ? z : z - 146096) / 146097;
    int doe = z - era * 146097;
    int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2);
}

const int days_1990 = days_from_civil(1990, 1, 1);

// Converts to days and back: a day the month does not have comes out as another date, so
// 2023-02-29 returns as 2023-03-01 and is refused.
bool valid_date(int y, int m, int d)
{
    if (m < 1 || m > 12 || d < 1) return false;
    int ny = y, nm = m, nd = d;
    civil_from_days(days_from_civil(y, m, d), ny, nm, nd);
    return ny == y && nm == m && nd == d;
}

std::string_view drop_prefix(std::string_view s, std::initializer_list<std::string_view> prefixes)
{
    for (auto p : prefixes)
        if (s.size() >= p.size() && iequals(s.substr(0, p.size()), p)) return s.substr(p.size());
    return s;
}

// Reads exactly n digits at s[pos].
bool digits_at(std::string_view s, size_t& pos, int n, int& v)
{
    // pos moves only after all n digits were read, but v may already be changed on failure.
    if (pos + n > s.size()) return false;
    v = 0;
    for (int i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += n;
    return true;
}

// "YYYY-MM-DD" at pos.
bool read_date(std::string_view s, size_t& pos, int& y, int& m, int& d)
{
    // A failure can leave pos in the middle of the date, so callers must give up then instead of
    // trying another format from there.
    return digits_at(s, pos, 4, y) && pos < s.size() && s[pos++] == '-' && digits_at(s, pos, 2, m) &&
           pos < s.size() && s[pos++] == '-' && digits_at(s, pos, 2, d);
}

// "HH:MM[:SS[.mmm]]" at pos.
bool read_time(std::string_view s, size_t& pos, int& h, int& mi, int& sec, int& ms)
{
    sec = ms = 0;
    if (!(digits_at(s, pos, 2, h) && pos < s.size() && s[pos++] == ':' && digits_at(s, pos, 2, mi)))
        return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!digits_at(s, pos, 2, sec)) return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            int n = 0;
            // Takes up to three fraction digits and then scales, so ".5" is 500 ms and ".05" is 50
            // ms. A fourth digit stays unread and fails the callers' end-of-text check.
            while (pos < s.size() && n < 3 && std::isdigit(static_cast<unsigned char>(s[pos])))
                ms = ms * 10 + (s[pos++] - '0'), ++n;
            if (n == 0) return false;
            while (n++ < 3) ms *= 10;
        }
    }
    return h < 24 && mi < 60 && sec < 60;
}

std::string two(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

bool bcd_digits(unsigned v, int digits, int& value, std::string& why)
{
    value = 0;
    // Goes from the highest nibble down: 16#123 with three digits builds 1, 12, 123. On a bad
    // nibble value holds only the digits before it.
    for (int i = digits - 1; i >= 0; --i) {
        unsigned nibble = (v >> (4 * i)) & 0xF;
        if (nibble > 9) {
            char b[40];
            std::snprintf(b, sizeof b, "16#%0*X is no BCD number", (digits + 1) / 2 * 2, v);
            return why = b, false;
        }
        value = value * 10 + static_cast<int>(nibble);
    }
    return true;
}

unsigned to_bcd(int value)
{
    unsigned r = 0;
    // The lowest decimal digit goes into the lowest nibble, so 123 becomes 16#123. Zero and
    // negative values give 0, so callers check the range first.
    for (int shift = 0; value > 0; shift += 4, value /= 10) r |= static_cast<unsigned>(value % 10) << shift;
    return r;
}

bool s5time_decode(unsigned word, int& ms, std::string& why)
{
    int v = 0;
    if (!bcd_digits(word & 0x0FFF, 3, v, why)) return false;
    // 16#2123 is 123 counts in base 2, so 123000 ms. Bits 15..14 are ignored.
    ms = v * base_ms[(word >> 12) & 3];
    return true;
}

bool s5time_encode(int64_t ms, unsigned& word, std::string& why)
{
    // 9990000 ms is 999 counts of the coarsest base, 10 s.
    if (ms < 0 || ms > 9990000)
        return why = std::to_string(ms) + " ms outside 0..9990000 ms (0 to 2h46m30s)", false;
    for (unsigned base = 0; base < 4; ++base) {
        if (ms / base_ms[base] > 999) continue;
        // Coarser bases are multiples of this one, so they could not hold the remainder either.
        // 123000 ms skips bases 0 and 1 (12300 and 1230 counts) and becomes 16#2123, while 12345
        // ms stops at base 1 with 45 ms left over.
        if (ms % base_ms[base] != 0)
            return why = std::to_string(ms) + " ms is no multiple of the time base " +
                         std::to_string(base_ms[base]) + " ms",
                   false;
        word = (base << 12) | to_bcd(static_cast<int>(ms / base_ms[base]));
        return true;
    }
    return why = std::to_string(ms) + " ms too long", false;
}

std::string kt_text(unsigned word)
{
    char b[16];
    // Printing the BCD counts as hex shows their decimal digits directly; the nibbles are not
    // checked here.
    std::snprintf(b, sizeof b, "%03X.%u", word & 0x0FFF, (word >> 12) & 3);
    return b;
}

bool kt_parse(std::string_view s, int& ms, std::string& why)
{
    s = trim(s);
    size_t dot = s.find('.');
    int v = 0, base = 0;
    size_t pos = 0;
    std::string_view digits = s.substr(0, dot);
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v < 0 ||
        dot + 2 != s.size() || s[dot + 1] < '0' || s[dot + 1] > '3')
        return why = "\"" + std::string(s) + "\" is no KT value (ddd.b, b the time base 0..3)", false;
    (void)pos;
    base = s[dot + 1] - '0';
    if (v > 999) return why = "\"" + std::string(s) + "\": " + std::to_string(v) + " above 999", false;
    ms = v * base_ms[base];
    return true;
}

bool iec_duration(std::string_view s, int64_t& ms)
{
    std::string_view body = drop_prefix(s, {"S5TIME#", "S5T#", "TIME#", "T#"});
    // An unchanged size means no prefix was found, so a plain number is left for the caller to
    // read another way.
    if (body.size() == s.size() || body.empty()) return false;
    bool neg = body[0] == '-';
    if (neg) body.remove_prefix(1);
    int64_t total = 0;
    size_t pos = 0;
    while (pos < body.size()) {
        if (body[pos] == '_') {
            ++pos;
            continue;
        }
        int64_t v = 0;
        size_t start = pos;
        while (pos < body.size() && std::isdigit(static_cast<unsigned char>(body[pos])) && v < 100000000000LL)
            v = v * 10 + (body[pos++] - '0');
        if (pos == start) return false;
        std::string unit;
        while (pos < body.size() && std::isalpha(static_cast<unsigned char>(body[pos])))
            unit += static_cast<char>(std::tolower(static_cast<unsigned char>(body[pos++])));
        // A number without a unit, or with an unknown one, gives factor 0 and fails. "T#1m30s"
        // adds 60000 and 30000 to 90000 ms.
        int64_t f = unit == "d" ? 86400000 : unit == "h" ? 3600000 : unit == "m" ? 60000
                  : unit == "s" ? 1000 : unit == "ms" ? 1 : 0;
        if (f == 0) return false;
        total += v * f;
        if (total > 100000000000LL) return false;
    }
    ms = neg ? -total : total;
    return true;
}

std::string date_text(int days)
{
    int y, m, d;
    civil_from_days(days_1990 + days, y, m, d);
    return std::to_string(y) + "-" + two(m) + "-" + two(d);
}

bool date_parse(std::string_view s, int& days, std::string& why)
{
    s = drop_prefix(trim(s), {"DATE#", "D#"});
    size_t pos = 0;
    int y, m, d;
    if (!read_date(s, pos, y, m, d) || pos != s.size() || !valid_date(y, m, d))
        return why = "\"" + std::string(s) + "\" is no date (YYYY-MM-DD)", false;
    days = days_from_civil(y, m, d) - days_1990;
    // The day count has to fit the 16 bits of a DATE; 65535 is 2169-06-06.
    if (days < 0 || days > 65535)
        return why = "\"" + std::string(s) + "\" outside 1990-01-01..2169-06-06", false;
    return true;
}

std::string tod_text(int ms)
{
    char b[20];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

bool tod_parse(std::string_view s, int& ms, std::string& why)
{
    s = drop_prefix(trim(s), {"TIME_OF_DAY#", "TOD#"});
    size_t pos = 0;
    int h, mi, sec, milli;
    if (!read_time(s, pos, h, mi, sec, milli) || pos != s.size())
        return why = "\"" + std::string(s) + "\" is no time of day (HH:MM:SS.mmm)", false;
    ms = ((h * 60 + mi) * 60 + sec) * 1000 + milli;
    return true;
}

bool dt_decode(const uint8_t* p, std::string& text, std::string& why)
{
    int f[7];
    for (int i = 0; i < 6; ++i)
        if (!bcd_digits(p[i], 2, f[i], why)) return false;
    // The three millisecond digits are byte 6 and the high nibble of byte 7. The low nibble of
    // byte 7, where dt_encode puts the weekday, is not read.
    if (!bcd_digits(static_cast<unsigned>(p[6]) << 4 | p[7] >> 4, 3, f[6], why)) return false;
    // Two-digit years 90..99 are 1990..1999 and 00..89 are 2000..2089, the range dt_encode
    // accepts.
    int year = f[0] < 90 ? 2000 + f[0] : 1900 + f[0];
    if (!valid_date(year, f[1], f[2]) || f[3] > 23 || f[4] > 59 || f[5] > 59) {
        char b[40];
        std::snprintf(b, sizeof b, "%02X %02X %02X %02X %02X %02X", p[0], p[1], p[2], p[3], p[4], p[5]);
        return why = std::string(b) + " is no DATE_AND_TIME", false;
    }
    // tod_text of the milliseconds alone is "00:00:00.mmm", so position 9 starts the three-digit
    // fraction.
    text = date_text(days_from_civil(year, f[1], f[2]) - days_1990) + "T" + two(f[3]) + ":" + two(f[4]) +
           ":" + two(f[5]) + "." + tod_text(f[6]).substr(9);
    return true;
}

bool dt_encode(std::string_view text, uint8_t* p, std::string& why)
{
    std::string_view s = drop_prefix(trim(text), {"DATE_AND_TIME#", "DT#"});
    size_t pos = 0;
    int y, m, d, h = 0, mi = 0, sec = 0, ms = 0;
    bool ok = read_date(s, pos, y, m, d) && valid_date(y, m, d);
    // A date alone is accepted and means midnight.
    if (ok && pos < s.size()) {
        ok = s[pos] == 'T' || s[pos] == ' ' || s[pos] == '-';
        ++pos;
        ok = ok && read_time(s, pos, h, mi, sec, ms);
    }
    if (!ok || pos != s.size())
        return why = "\"" + std::string(s) + "\" is no date and time (YYYY-MM-DDTHH:MM:SS.mmm)", false;
    if (y < 1990 || y > 2089) return why = "\"" + std::string(s) + "\" outside the years 1990..2089", false;
    // Weekday 1 is Sunday; 1970-01-01 was a Thursday.
    int weekday = ((days_from_civil(y, m, d) % 7 + 7 + 4) % 7) + 1;
    // The output is first written here, after all checks, so a refused text leaves p untouched.
    unsigned f[6] = {to_bcd(y % 100), to_bcd(m), to_bcd(d), to_bcd(h), to_bcd(mi), to_bcd(sec)};
    for (int i = 0; i < 6; ++i) p[i] = static_cast<uint8_t>(f[i]);
    unsigned msb = to_bcd(ms);
    p[6] = static_cast<uint8_t>(msb >> 4);
    // For 2024-05-01 with 789 ms, byte 6 is 16#78 and byte 7 is 16#94: the digit 9 and weekday 4,
    // Wednesday.
    p[7] = static_cast<uint8_t>((msb & 0xF) << 4 | weekday);
    return true;
}

}  // namespace tags
