// Text output and attributes on toolkit windows. An attribute value is an
// ncurses attribute word: the pair number in bits 8..15 plus A_BOLD,
// A_REVERSE, A_BLINK, A_STANDOUT. Pair fg + 8 * bg shows fg on bg.
#pragma once

#include <curses.h>

// Text at the cursor; a tab prints one blank, a line feed goes to
// column 0 of the next line.
void win_puts(WINDOW* win, const char* text);
// win_puts when text is not null.
void win_puts_opt(WINDOW* win, const char* text);
// Text in cur_win, then column 0 of the next line.
void win_putline(const char* text);
// Blanks from the cursor up to column col - 1.
void win_pad_to(WINDOW* win, int col);
// Blanks from the cursor to the right edge.
void win_clear_eol(WINDOW* win);
// Every cell blank with the current attributes (and so its background).
void win_clear(WINDOW* win);
void win_clear_attr(WINDOW* win, chtype attr);
// New foreground on the old background, other attributes off; yellow (3)
// also turns A_BOLD on.
void win_set_fg(WINDOW* win, int colour);
// New background; foreground and other attributes kept.
void win_set_bg(WINDOW* win, int colour);
// Re-writes count cells from the cursor with attr, keeping characters,
// cursor and the window's attributes.
void win_paint(WINDOW* win, chtype attr, int count);

// These work on cur_win.
void attr_bold_on();
void attr_bold_off();
void attr_reverse_on();
void attr_blink_on();
void attr_plain();  // A_BOLD, A_REVERSE and A_BLINK off
