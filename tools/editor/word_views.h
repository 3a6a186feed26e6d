// The four S5 word formats of the editor (KH, KM, KF, KC): how a data word
// is shown and how an operator's text is read back. Pure functions, no
// terminal.
#pragma once

#include <cstdint>
#include <string>

#include "text_edit.h"

// Values are the format numbers the operator knows from the PLC tools.
enum class word_view : int { km = 1, kh = 2, kc = 4, kf = 5 };

inline constexpr word_view first_view = word_view::kh;

// KH -> KM -> KF -> KC -> KH.
word_view next_view(word_view v);
// " KH = " and so on: the text in front of each value.
const char* view_prefix(word_view v);
// The F2 label: names the view that F2 switches to.
const char* view_switch_label(word_view v);

// Word i of a block buffer: two bytes, high byte first.
uint16_t word_at(const unsigned char* data, int index);
void set_word_at(unsigned char* data, int index, uint16_t word);

// "00010010 00110100" for 0x1234.
std::string bits_text(uint16_t word);
// The two bytes as characters, high byte first; a byte outside 32..126
// shows as '.' (DEL too: a terminal would draw it as two cells).
std::string char_pair_text(uint16_t word);
// The value text of a data row: KM bits, KH "%4.4X", KC quoted pair,
// KF "%+5.5d" of the signed word.
std::string view_value_text(word_view v, uint16_t word);

// Text handed to the field editor for a view (KC without the quotes).
std::string view_field_text(word_view v, uint16_t word);

// Number fields read like scanf: leading blanks, an optional sign, then
// digits up to the first other character. false when no digit is there or
// the number lies outside min..max.
bool parse_number(const std::string& text, int base, long min, long max, long* out);
// KH: hexadecimal 0..65535.
bool parse_hex_word(const std::string& text, uint16_t* out);
// KF: signed decimal -32768..32767, stored as its 16-bit pattern.
bool parse_signed_word(const std::string& text, uint16_t* out);
// KM: every '0' and '1' from left to right, blanks skipped; any other
// character or more than 16 significant bits is refused.
bool parse_bits(const std::string& text, uint16_t* out);
// KC: the word after the operator edited the shown pair. A typed
// character always counts, also a '.' typed over a '.'; a character the
// edit only kept or moved keeps its byte, so an unprintable byte shown as
// '.' is not turned into a real '.'.
uint16_t apply_char_pair(uint16_t old_word, const text_edit& edit);
