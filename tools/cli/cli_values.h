// Numbers and data values as qxcli takes them: decimal (with an optional
// minus sign) or hexadecimal with 0x; nothing else, no trailing characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when text is a number within min..max.
bool parse_number(const std::string& text, long min, long max, long& value);

// Appends the bytes of one value: a 16-bit word (high byte first, as the
// PLC stores it) or, with as_bytes, one byte. Negative values are taken in
// two's complement. False, with the reason in error, for a bad value.
bool append_value(const std::string& text, bool as_bytes, std::vector<uint8_t>& out,
                  std::string& error);

// Splits text read from standard input into value tokens (blanks, tabs,
// line breaks and commas separate).
std::vector<std::string> split_values(const std::string& text);
