// Colour scheme of the monitor's build: named pairs, coloured output
// through pair 0, and borders.
#pragma once

#include <curses.h>

extern unsigned char colour_charmap[256];  // output character map (identity)
extern int colour_default_pair;
extern int colour_border_pair;
extern int colour_text_pair;
extern int colour_message_pair;
extern chtype colour_extra_attr;      // 0
extern chtype colour_field_highlight; // A_STANDOUT

// Pairs i = fg i mod 8 on bg i / 8, pair 0 white on black, the default,
// border and text pairs fg + 8 * bg, the message pair white on red. Without
// colours every pair black on black and the named pairs 0.
void colour_init(int fg, int bg);
// Pair 0 takes the colours of pair (the default pair for 0) and the window
// draws with it until colour_pop.
void colour_push(WINDOW* win, int pair);
void colour_pop(WINDOW* win);

// Output inside a colour_push/colour_pop; text is cut at the right edge.
void win_print_at(WINDOW* win, int row, int col, const char* text, int pair);
void win_printf_at(WINDOW* win, int row, int col, int pair, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Border with side_char and top_char and the default corners; pair 0
// means the border pair.
void win_border(WINDOW* win, chtype side_char, chtype top_char, int pair);
