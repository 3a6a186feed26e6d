// Numbers and data values as qxcli takes them: decimal (with an optional
// minus sign) or hexadecimal with 0x; nothing else, no trailing characters.
// Write values also come as fetch prints them: hex bytes, or JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when text is a number within min..max.
bool parse_number(const std::string& text, long min, long max, long& value);

// Appends the bytes of one value: a 16-bit word (high byte first, as the
// PLC stores it) or, with as_bytes, one byte. Negative values are taken in
// two's complement. A decimal value with a leading zero ("05") is refused:
// octal, or a hex byte as fetch prints it? False, with the reason in error,
// for a bad value.
bool append_value(const std::string& text, bool as_bytes, std::vector<uint8_t>& out,
                  std::string& error);

// Splits text read from standard input into value tokens (blanks, tabs,
// line breaks and commas separate).
std::vector<std::string> split_values(const std::string& text);

// One byte in fetch's hex form: one or two hex digits, 0x allowed.
bool append_hex_byte(const std::string& text, std::vector<uint8_t>& out, std::string& error);

// Values as fetch prints them in any of its forms, told apart by shape:
// hex bytes of exactly two digits ("0a ff"), words of 0x and exactly four
// digits ("0x12ab"), or a JSON value as json_bytes takes it. The first value
// sets the form and every other must be in it; decimal numbers ("12" aside,
// which is a hex byte here) are refused.
bool printed_bytes(const std::string& text, std::vector<uint8_t>& out, std::string& error);

// The bytes of fetch --json's object (its "data"; a "count" must match) or
// of a plain array of bytes; the whole text is one JSON value.
bool json_bytes(const std::string& text, std::vector<uint8_t>& out, std::string& error);
