// Texts of the monitor screen that depend on segment values; kept apart
// from curses so that every column format can be checked on its own.
#pragma once

#include <string>

#include "segment_layout.h"

inline constexpr int monitor_width = 80;

// Status-row character of a job block's command.
char monitor_command_char(uint8_t command);
// laenge as the block rows show it: hex when negative, "NNk" above 1023.
std::string monitor_laenge_text(int32_t laenge);
// One of the eight block rows (screen columns 0..79), block number nr.
std::string monitor_block_row(int nr, const auftr_block& b);
// Writes text into line from column col, overwriting, growing the line.
void monitor_place(std::string& line, int col, const std::string& text);
