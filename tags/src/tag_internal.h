// What the library's files share behind the C interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qx_tags.h"

namespace tags {

int parse_address(std::string_view address, int cpu, qx_tag& t, std::string& message);

// Whole values (arrays included) <-> bytes and text.
int decode_value(const qx_tag& t, const uint8_t* bytes, size_t size, qx_tag_value& v, std::string& why);
int encode_value(const qx_tag& t, const qx_tag_value& v, uint8_t* bytes, size_t size, std::string& why);
int parse_value(const qx_tag& t, std::string_view text, qx_tag_value& v, std::string& why);
std::string format_value(const qx_tag& t, const qx_tag_value& v, bool json);

void free_value(qx_tag_value& v);

// Bounded copy into a caller's message buffer (nothing when buf is NULL).
void put_message(char* buf, size_t size, const std::string& text);

}  // namespace tags
