// The table of tag cases in tests/tags/cases.json, for every test that
// checks addresses and encodings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tag_case {
    std::string address, type, bytes_hex, value, json, input, block;
    bool plain_lossy = false;  // the plain text drops what does not print
    int byte = -1;  // where the bytes are, when not the tag's first byte
    std::vector<uint8_t> bytes() const;
};

struct bad_case {
    std::string address, input, bytes_hex, message;
    int column = 0;
};

struct tag_cases {
    std::vector<tag_case> cases;
    std::vector<bad_case> bad_addresses, bad_values, bad_bytes;
};

const tag_cases& load_tag_cases();
std::vector<uint8_t> from_hex(const std::string& hex);
std::string to_hex(const uint8_t* p, size_t n);
