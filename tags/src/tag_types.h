// The one table of tag types: name, widths, value kind, and how an element
// moves between PLC bytes, numbers and text. Nothing else asks which type a
// tag has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qx_tags.h"

namespace tags {

// One element of a value: a number, or a text for the text kinds.
struct element {
    qx_tag_number num{};
    std::string text;
};

struct type_entry {
    int type;
    const char* name;
    int kind;          // QX_VALUE_*
    int syntax;        // QX_TAG_SYNTAX_* the type is written in
    unsigned widths;   // bit w set: the type may occupy w bytes (1, 2, 4, 8)
    int short_width;   // bytes in the short form "DB10:4:INT"
    bool arrays;       // may be an array
    // width is the element's bytes; t gives STRING's length.
    bool (*decode)(const uint8_t* p, int width, const qx_tag& t, element& e, std::string& why);
    bool (*encode)(const element& e, int width, const qx_tag& t, uint8_t* p, std::string& why);
    void (*format)(const element& e, int width, bool json, std::string& out);
    // Plain text of one element (blanks trimmed); range is checked by encode.
    bool (*parse)(std::string_view text, int width, element& e, std::string& why);
};

const type_entry* type_by_id(int type);
// Case-insensitive; nullptr for an unknown name.
const type_entry* type_by_name(std::string_view name);

// Bytes of one element of the tag (BOOL: 1, STRING: 2 + n).
int element_width(const qx_tag& t);

}  // namespace tags
