// Line trace display: every byte on the line as "HH " on two rows at the
// bottom of the terminal, received bytes in the IN row, sent bytes in the
// OUT row below it, one shared column so both read as one time line.
#pragma once

#include <cstdint>

inline constexpr int trace_in = 0;
inline constexpr int trace_out = 1;

// false when standard output is no terminal curses can drive (no TERM,
// an unknown one, a file): nothing is drawn then.
bool trace_start();
void trace_end();
bool trace_running();
// Draws one byte in row dir; marked bytes (the third byte of a line-error
// mark) in black on red.
void trace_byte(int dir, uint8_t c, bool marked = false);
