// Tag addresses and values as the bridge needs them: the S7 absolute
// address of one scalar (DB10.DBW4, DB10.DBD8:REAL, DB10.DBX4.3, DB10:4:INT),
// its bytes in the block and its value. One table gives each type's width,
// range and byte order; nothing else asks which type a tag has.
#pragma once

#include <cstdint>
#include <string>

enum class value_kind { boolean, integer, real };

struct tag_value {
    value_kind kind = value_kind::integer;
    bool b = false;
    int64_t i = 0;
    double d = 0.0;
    // The value as a number, for deadbands (a BOOL is 0 or 1).
    double number() const;
    bool operator==(const tag_value& o) const;
};

struct tag_type;  // one row of the type table

struct tag_address {
    const tag_type* type = nullptr;
    int db = 0;
    int byte = 0;  // first byte in the block
    int bit = 0;   // BOOL only, 0..7
    int width = 0; // bytes fetched and (except BOOL) written
};

// Parses text into out; false with a message naming the address and the
// place of the error.
bool parse_tag_address(const std::string& text, tag_address& out, std::string& error);
const char* tag_type_name(const tag_address& a);
value_kind tag_value_kind(const tag_address& a);

// The value held in the tag's bytes (bytes: width bytes from a.byte).
tag_value decode_tag(const tag_address& a, const uint8_t* bytes);
// The bytes of v for the tag; false (with the reason) when v does not fit
// the type. A BOOL is encoded into the byte given in `bytes` (read-modify-write).
bool encode_tag(const tag_address& a, const tag_value& v, uint8_t* bytes, std::string& error);
