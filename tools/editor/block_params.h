// Parameters of the data block the editor works on, their ranges and how
// the block-parameter dialog shows and reads them. Pure, no terminal.
#pragma once

#include <string>

struct block_params {
    char type;    // 'D' (DB) or 'X' (DX)
    int number;   // 0..60999
    int start;    // start word 0..32767
    int count;    // words 0..32768
    int cpu;      // 0..15
    int km_byte;  // 0..255, 255 = no coupling flag
    int km_bit;   // 0..15, 15 = no coupling flag
};

block_params block_params_start();

inline constexpr int param_field_count = 7;

// One row of the dialog: label at column 1, the value's text at
// (row, value_col) in the width of fmt; fields are edited in place.
struct param_field {
    const char* label;
    int row;
    int value_col;
    const char* fmt;  // printf format of the value
    long min;
    long max;
};

const param_field& param_field_at(int index);  // 0 = block type .. 6 = KM bit

// The value's text as the dialog shows it ("B" or "X" for the type).
std::string param_text(const block_params& p, int index);
// Reads an edited text back into the field; false (and p unchanged) when
// it is not acceptable. The type takes B or X in either case.
bool param_accept(block_params& p, int index, const std::string& text);
