// BCD, S5 time values and the S7 date and time types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tags {

// The value of `digits` BCD nibbles of v (low nibbles); false on a nibble
// above 9.
bool bcd_digits(unsigned v, int digits, int& value, std::string& why);
unsigned to_bcd(int value);

// S5TIME / KT word <-> ms. Encoding takes the finest time base that holds
// the value and refuses a value that is no multiple of it.
bool s5time_decode(unsigned word, int& ms, std::string& why);
bool s5time_encode(int64_t ms, unsigned& word, std::string& why);
std::string kt_text(unsigned word);                          // "123.2"
bool kt_parse(std::string_view s, int& ms, std::string& why);  // "123.2"

// IEC duration "T#1h2m3s4ms" / "S5T#2s" (and "TIME#"); false when s is none.
bool iec_duration(std::string_view s, int64_t& ms);

// DATE: days since 1990-01-01 <-> "2024-05-01" ("D#" prefix allowed).
std::string date_text(int days);
bool date_parse(std::string_view s, int& days, std::string& why);
// TIME_OF_DAY: ms since midnight <-> "12:34:56.789" ("TOD#" allowed).
std::string tod_text(int ms);
bool tod_parse(std::string_view s, int& ms, std::string& why);
// DATE_AND_TIME: 8 BCD bytes <-> "2024-05-01T12:34:56.789" ("DT#" allowed,
// blank or 'T' or '-' between date and time).
bool dt_decode(const uint8_t* p, std::string& text, std::string& why);
bool dt_encode(std::string_view text, uint8_t* p, std::string& why);

}  // namespace tags
