// Process-wide state of the editor: the block's words, the reference
// copy, the view and the cursor.
#pragma once

#include <curses.h>

#include "block_params.h"
#include "word_views.h"

inline constexpr int dp_buffer_size = 65536;

extern unsigned char dp_data[dp_buffer_size];  // word i at bytes 2i (high), 2i + 1
extern unsigned char dp_ref[dp_buffer_size];   // last state read from or written to the PLC
extern word_view dp_view;
extern int dp_cursor;
extern int dp_top;
extern int dp_rows;
extern unsigned char dp_handle;
extern int dp_insert;
extern int dp_changed;
extern int dp_help_open;
extern block_params dp_params;

// Server number the editor talks to.
inline constexpr int dp_server = 0;

// Colour attribute of foreground fg on background bg.
inline chtype colour_of(int fg, int bg) { return COLOR_PAIR(fg + 8 * bg); }
