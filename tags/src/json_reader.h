// A small strict JSON reader (RFC 8259) that keeps the line of every value,
// so that a tag file's messages can name the line of a bad entry. Strings
// are bytes: \uXXXX above 00FF is refused, since PLC characters are single
// bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tags {

struct json_value {
    enum kind_t { null_v, bool_v, number_v, string_v, array_v, object_v } kind = null_v;
    bool boolean = false;
    std::string text;  // number_v: the number as written; string_v: the string
    std::vector<json_value> items;
    std::vector<std::string> keys;  // object_v: member names, beside their values
    std::vector<json_value> values;
    int line = 1;
};

// False with "line N: reason" in why. Nesting deeper than 32 is refused.
bool json_parse(std::string_view text, json_value& out, std::string& why);

}  // namespace tags
