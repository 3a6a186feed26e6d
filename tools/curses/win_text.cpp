/*
 * Writes text, blanks and attributes into curses windows. Nothing here refreshes the terminal, so
 * output shows after the caller's next wrefresh. Functions given a window ignore a null one, while
 * the attr_ functions use cur_win directly and need it set.
 */
#include "win_text.h"

#include "win_stack.h"

void win_puts(WINDOW* win, const char* text)
{
    if (win == nullptr || text == nullptr) return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            // Past the last row the rest is clipped.
            if (wmove(win, getcury(win) + 1, 0) == ERR) return;
        } else if (*p == '\t') {
            waddch(win, ' ');
        } else {
            // Without the cast a character above 127 could be negative, and its sign bits would
            // spill into the attribute part of the chtype.
            waddch(win, static_cast<unsigned char>(*p));
        }
    }
}

void win_puts_opt(WINDOW* win, const char* text)
{
    if (text != nullptr) win_puts(win, text);
}

void win_putline(const char* text)
{
    win_puts(cur_win, text);
    if (cur_win != nullptr) wmove(cur_win, getcury(cur_win) + 1, 0);
}

void win_pad_to(WINDOW* win, int col)
{
    if (win == nullptr) return;
    int y = getcury(win);
    if (col > getmaxx(win)) col = getmaxx(win);
    // waddch wraps at the right edge, so a change of row also ends the loop; ERR ends it in the
    // bottom right corner, where there is no further cell.
    while (getcury(win) == y && getcurx(win) < col) {
        if (waddch(win, ' ') == ERR) break;
    }
}

void win_clear_eol(WINDOW* win)
{
    if (win == nullptr) return;
    int y, x;
    getyx(win, y, x);
    // Blanks with the current attributes, which wclrtoeol would not use.
    for (int c = x; c < getmaxx(win); ++c) mvwaddch(win, y, c, ' ');
    wmove(win, y, x);
}

void win_clear(WINDOW* win)
{
    if (win == nullptr) return;
    int rows = getmaxy(win), cols = getmaxx(win);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) mvwaddch(win, r, c, ' ');
    wmove(win, 0, 0);
}

void win_clear_attr(WINDOW* win, chtype attr)
{
    if (win == nullptr) return;
    wattrset(win, attr);
    win_clear(win);
}

void win_set_fg(WINDOW* win, int colour)
{
    if (win == nullptr) return;
    int old_pair = PAIR_NUMBER(getattrs(win));
    // White on blue is pair 7 + 8 * 4 = 39; setting red (1) keeps 39 / 8 = 4 and gives 1 + 32 =
    // 33.
    chtype attr = COLOR_PAIR((colour & 7) + 8 * ((old_pair / 8) & 7));
    if ((colour & 7) == COLOR_YELLOW) attr |= A_BOLD;
    wattrset(win, attr);
}

void win_set_bg(WINDOW* win, int colour)
{
    if (win == nullptr) return;
    chtype attr = getattrs(win);
    int old_pair = PAIR_NUMBER(attr);
    // The old pair bits must go first, or they would mix with the new ones. Pair 33 with
    // background 2 becomes 1 + 16 = 17.
    attr &= ~A_COLOR;
    attr |= COLOR_PAIR((old_pair % 8) + 8 * (colour & 7));
    wattrset(win, attr);
}

void win_paint(WINDOW* win, chtype attr, int count)
{
    if (win == nullptr) return;
    int y, x;
    getyx(win, y, x);
    chtype saved = getattrs(win);
    int rows = getmaxy(win), cols = getmaxx(win);
    int r = y, c = x;
    for (int i = 0; i < count && r < rows; ++i) {
        // The alternate-set bit is part of a line-drawing character.
        chtype ch = mvwinch(win, r, c) & (A_CHARTEXT | A_ALTCHARSET);
        wattrset(win, attr);
        mvwaddch(win, r, c, ch);
        // Counting goes on in the next row: 4 cells from column 78 of 80 are 78 and 79, then 0 and
        // 1 below. Cells past the last row are skipped.
        if (++c >= cols) {
            c = 0;
            ++r;
        }
    }
    wattrset(win, saved);
    wmove(win, y, x);
}

void attr_bold_on() { wattron(cur_win, A_BOLD); }
void attr_bold_off() { wattroff(cur_win, A_BOLD); }
void attr_reverse_on() { wattron(cur_win, A_REVERSE); }
void attr_blink_on() { wattron(cur_win, A_BLINK); }
void attr_plain() { wattroff(cur_win, A_BOLD | A_REVERSE | A_BLINK); }
