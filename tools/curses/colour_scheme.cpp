/*
 * Draws coloured text and borders by giving pair 0 the wanted colours for the length of one
 * output. colour_init sets up the pairs and must come first; after that each output function
 * brackets its drawing with colour_push and colour_pop. These share the saved state in the static
 * variables, which has room for one level only.
 */
#include "colour_scheme.h"

#include <cstdarg>
#include <cstdio>

#include "win_stack.h"

unsigned char colour_charmap[256];
int colour_default_pair = 0;
int colour_border_pair = 0;
int colour_text_pair = 0;
int colour_message_pair = 0;
chtype colour_extra_attr = 0;
chtype colour_field_highlight = A_STANDOUT;

// Colours of pair 0 as last set here; -1 = not yet known.
static short pair0_fg = -1, pair0_bg = -1;
static short pushed_fg = -1, pushed_bg = -1;
static int pushed_default = 0;

// Pair 0 cannot be set with init_pair, so assume_default_colors does it. The -1 start values let
// the first call through.
static void set_pair0(short fg, short bg)
{
    if (fg == pair0_fg && bg == pair0_bg) return;  // spares the repaint of pair-0 cells
    assume_default_colors(fg, bg);
    pair0_fg = fg;
    pair0_bg = bg;
}

void colour_init(int fg, int bg)
{
    for (int i = 0; i < 256; ++i) colour_charmap[i] = static_cast<unsigned char>(i);
    colour_extra_attr = 0;
    colour_field_highlight = A_STANDOUT;
    if (has_colors()) {
        start_color();
        // The pair number encodes both colours: pair 34 is 34 % 8 = 2 (green) on 34 / 8 = 4
        // (blue). The loop starts at 1 because pair 0 is handled separately.
        for (int i = 1; i < 64 && i < COLOR_PAIRS; ++i) init_pair(i, i % 8, i / 8);
        set_pair0(COLOR_WHITE, COLOR_BLACK);
        // The masks keep each colour in 0..7 and so the pair in 0..63: fg 7 on bg 4 gives 39.
        int pair = (fg & 7) + 8 * (bg & 7);
        colour_default_pair = colour_border_pair = colour_text_pair = pair;
        colour_message_pair = COLOR_WHITE + 8 * COLOR_RED;
    } else {
        colour_default_pair = colour_border_pair = colour_text_pair = colour_message_pair = 0;
    }
}

// Do not nest: a second push before the pop overwrites the saved colours, and the first ones are
// lost.
void colour_push(WINDOW* win, int pair)
{
    pushed_default = colour_default_pair;
    pushed_fg = pair0_fg;
    pushed_bg = pair0_bg;
    if (pair == 0) pair = colour_default_pair;
    if (has_colors() && pair > 0 && pair < COLOR_PAIRS) {
        short f, b;
        // Pair 0 is changed only when curses knows the pair's colours; otherwise it stays as it
        // is.
        if (pair_content(static_cast<short>(pair), &f, &b) == OK) set_pair0(f, b);
    }
    wattrset(win, COLOR_PAIR(pair) | colour_extra_attr);
}

void colour_pop(WINDOW* win)
{
    // A saved -1 means pair 0 had not been set at the push, so there is nothing to put back.
    if (has_colors() && pushed_fg >= 0) set_pair0(pushed_fg, pushed_bg);
    // The window gets plain attributes, not those it had before the push; a caller with its own
    // must set them again.
    wattrset(win, A_NORMAL);
    colour_default_pair = pushed_default;
}

void win_print_at(WINDOW* win, int row, int col, const char* text, int pair)
{
    if (win == nullptr || text == nullptr) return;
    colour_push(win, pair);
    int cols = getmaxx(win);
    // wmove fails for a position outside the window, and then nothing is printed. From column 75
    // of an 80-column window at most 5 characters are drawn.
    if (wmove(win, row, col) == OK) {
        // Cut at the right edge instead of wrapping into the next row.
        for (const char* p = text; *p && col < cols; ++p, ++col)
            waddch(win, colour_charmap[static_cast<unsigned char>(*p)]);
    }
    colour_pop(win);
}

void win_printf_at(WINDOW* win, int row, int col, int pair, const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Longer output is cut to 1023 characters plus the terminating zero.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    win_print_at(win, row, col, text, pair);
}

void win_border(WINDOW* win, chtype side_char, chtype top_char, int pair)
{
    if (win == nullptr) return;
    // If the border pair is 0 as well, colour_push falls back to the default pair.
    colour_push(win, pair != 0 ? pair : colour_border_pair);
    wborder(win, side_char, side_char, top_char, top_char, 0, 0, 0, 0);
    colour_pop(win);
}
