// Number texts and big-endian byte helpers shared by the type table and the
// value texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tags {

uint64_t load_be(const uint8_t* p, int width);
void store_be(uint8_t* p, int width, uint64_t v);

// An integer text: optional sign, decimal, 0x.., 16#.., 2#.., 8#.., and the
// STEP 7 prefixes B#16#, W#16#, DW#16#, LW#16#. negative tells the sign of
// a magnitude that does not fit int64.
bool parse_integer(std::string_view s, bool& negative, uint64_t& magnitude, std::string& why);
bool parse_real(std::string_view s, double& v, std::string& why);

// Shortest text that reads back as the same float / double ("nan", "inf").
std::string real_text(double v, bool as_float);
void json_string(std::string_view s, std::string& out);

std::string_view trim(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

}  // namespace tags
