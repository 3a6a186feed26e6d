// The data window's rows: address, view prefix and value of each shown
// word, the cursor marker and the message row.
#pragma once

#include <curses.h>

// Forces the next draw_rows to draw every row.
void rows_invalidate();
// Draws the rows of dp_top..; only moves the marker when dp_top has not
// changed since the last full drawing.
void draw_rows(WINDOW* w);
// Draws the row of the word under the cursor again (after an edit).
void draw_cursor_row(WINDOW* w);
void message_row(WINDOW* w, const char* text);

inline constexpr int marker_col = 13;
inline constexpr int value_col = 14;
