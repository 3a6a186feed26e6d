// libFuzzer target over the editor's field parsing. The first byte picks
// the field: a block parameter, a data word in one of its views, keys on a
// text field (and the KC pair they leave), or a number field of the window
// toolkit.
#include <curses.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "block_params.h"
#include "fields.h"
#include "text_edit.h"
#include "word_views.h"

namespace {

struct input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t int32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return static_cast<int32_t>(v);
    }
    std::string rest()
    {
        std::string s(reinterpret_cast<const char*>(data + at), size - at);
        at = size;
        return s;
    }
};

void block_parameter(input& in)
{
    int index = in.byte() % param_field_count;
    block_params p = block_params_start();
    param_accept(p, index, in.rest());
    param_text(p, index);
}

void data_word(input& in)
{
    uint8_t view = in.byte();
    std::string text = in.rest();
    uint16_t word = 0;
    switch (view % 3) {
    case 0: parse_hex_word(text, &word); break;
    case 1: parse_signed_word(text, &word); break;
    default: parse_bits(text, &word); break;
    }
    view_value_text(word_view::km, word);
}

// Keys are two bytes each, wide enough for the curses key codes.
void keys_on_field(input& in)
{
    uint8_t flags = in.byte();
    uint16_t old_word = static_cast<uint16_t>(in.byte() << 8 | in.byte());
    std::string start;
    if (flags & 1) {
        start = char_pair_text(old_word);
    } else {
        for (int n = in.byte() % 41; n > 0; --n) start.push_back(static_cast<char>(in.byte()));
    }
    bool insert = (flags & 2) != 0;
    text_edit e = text_edit_begin(start, (flags & 4) != 0);
    for (int keys = 0; keys < 200 && in.at + 1 < in.size; ++keys) {
        int key = (in.byte() << 8 | in.byte()) % 0x200;
        if (text_edit_key(e, key, insert)) break;
    }
    if (e.text.size() == 2) apply_char_pair(old_word, e);
}

void number_field(input& in)
{
    uint8_t kind = in.byte();
    long min = in.int32();
    long max = in.int32();
    std::string text = in.rest();
    long long value = 0;
    long number = 0;
    switch (kind % 3) {
    case 0: field_int_refusal(text.c_str(), min, max, &value); break;
    case 1: parse_number(text, kind & 4 ? 16 : 10, min, max, &number); break;
    default: {
        // The toolkit's hex field always holds two characters.
        char two[3] = {};
        std::memcpy(two, text.data(), text.size() < 2 ? text.size() : 2);
        unsigned char byte = 0;
        field_hex_digits(two, &byte);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input in{data, size};
    switch (in.byte() % 4) {
    case 0: block_parameter(in); break;
    case 1: data_word(in); break;
    case 2: keys_on_field(in); break;
    default: number_field(in); break;
    }
    return 0;
}
