/*
 * Converts the block parameters to and from the texts of the dialog rows. The row index ties
 * things together: entry i of fields gives format and range for the member number_slot returns for
 * i, so the table and the switch must change together. Row 0, the type, is a letter and handled
 * apart.
 */
#include "block_params.h"

#include <cctype>
#include <cstdio>

#include "word_views.h"

block_params block_params_start() { return {'D', 20, 0, 33, 0, 255, 15}; }

namespace {

// The type is shown as "D%c" at column 15; only the letter is edited.
const param_field fields[param_field_count] = {
    {"Typ  DB/DX: ", 3, 16, "%c", 0, 0},
    {"Number    : ", 4, 12, "%5d", 0, 60999},
    {"Startword : ", 5, 12, "%5d", 0, 32767},
    {"Cnt words : ", 6, 12, "%5d", 0, 32768},
    {"CPU-Number: ", 7, 15, "%2d", 0, 15},
    {"KM-Byte   : ", 8, 14, "%3d", 0, 255},
    {"KM-Bit-Nr.: ", 9, 15, "%2d", 0, 15},
};

int* number_slot(block_params& p, int index)
{
    switch (index) {
    case 1: return &p.number;
    case 2: return &p.start;
    case 3: return &p.count;
    case 4: return &p.cpu;
    case 5: return &p.km_byte;
    case 6: return &p.km_bit;
    }
    return nullptr;
}

}  // namespace

const param_field& param_field_at(int index)
{
    if (index < 0 || index >= param_field_count) index = 0;
    return fields[index];
}

std::string param_text(const block_params& p, int index)
{
    if (index == 0) return p.type == 'X' ? "X" : "B";
    // number_slot hands out a writable pointer, so a const p is copied first.
    block_params copy = p;
    int* slot = number_slot(copy, index);
    if (!slot) return "";
    char buf[32];
    // The format pads to the field width: a count of 33 shows as "   33".
    std::snprintf(buf, sizeof buf, param_field_at(index).fmt, *slot);
    return buf;
}

bool param_accept(block_params& p, int index, const std::string& text)
{
    if (index == 0) {
        if (text.empty()) return false;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        // The dialog letter B stands for the stored 'D'; typing D is refused.
        if (c == 'B') p.type = 'D';
        else if (c == 'X') p.type = 'X';
        else return false;
        return true;
    }
    int* slot = number_slot(p, index);
    if (!slot) return false;
    const param_field& f = param_field_at(index);
    long v = 0;
    // The slot is written after the range check has passed, so a refused text leaves the old
    // number.
    if (!parse_number(text, 10, f.min, f.max, &v)) return false;
    *slot = static_cast<int>(v);
    return true;
}
