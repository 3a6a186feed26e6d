/*
 * Draws the shared parts in short-lived windows: each is pushed, drawn and popped again.
 * win_pop(0) is used where the drawing has to stay, as with the status line and the key bar, and
 * win_pop(1) where a box has to go away. When no window can be had, the status line, key bar and
 * help do nothing, while the two boxes still wait for a key on cur_win.
 */
#include "screen_parts.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "editor_state.h"
#include "qx_curses.h"

namespace {

constexpr int status_text_col = 10;
constexpr int help_rows = 18, help_cols = 52, help_page = help_rows - 2;

// Puts text centred on a row of a window, cut at its edge.
void centred(WINDOW* w, int row, const char* text)
{
    int width = getmaxx(w);
    int len = static_cast<int>(std::strlen(text));
    mvwaddnstr(w, row, std::max(0, (width - len) / 2), text, width);
}

// Draws the box and leaves it open; null when it does not fit.
WINDOW* open_box(const char* first, const char* second)
{
    // Four extra columns leave room for the border and a blank on each side: "Wrong Input" above
    // the 14 characters of "please confirm" gives 18.
    int len = static_cast<int>(std::max(std::strlen(first), std::strlen(second)));
    int width = std::min(len + 4, COLS);
    WINDOW* w = win_push(5, width, (LINES - 5) / 2, (COLS - width) / 2);
    if (!w) return nullptr;
    wattrset(w, colour_of(COLOR_RED, COLOR_WHITE) | A_REVERSE);
    win_clear(w);
    box(w, 0, 0);
    centred(w, 1, first);
    centred(w, 3, second);
    wrefresh(w);
    return w;
}

}  // namespace

void status_line(const char* text, int seconds)
{
    WINDOW* w = win_push(1, 80, LINES - 2, 0);
    if (!w) return;
    wattrset(w, colour_of(COLOR_BLACK, COLOR_CYAN));
    win_clear(w);
    mvwaddnstr(w, 0, status_text_col, text, 80 - status_text_col);
    wrefresh(w);
    // The program stands still during the sleep; a key typed meanwhile is read only afterwards.
    if (seconds > 0) {
        sleep(static_cast<unsigned>(seconds));
        win_clear(w);
        wrefresh(w);
    }
    win_pop(0);
}

void status_clear() { status_line(""); }

void fkey_bar(const fkey_labels& labels, const char* f2)
{
    WINDOW* w = win_push(1, 80, LINES - 1, 0);
    if (!w) return;
    wmove(w, 0, 0);
    // Eight keys of one digit and nine columns fill the 80 columns.
    for (int k = 0; k < 8; ++k) {
        const char* label = k == 1 && f2 ? f2 : labels[k];
        wattrset(w, colour_of(COLOR_YELLOW, COLOR_RED) | A_BOLD);
        wprintw(w, "%d", k + 1);
        wattrset(w, colour_of(COLOR_WHITE, COLOR_BLACK));
        wprintw(w, "%-9s", label ? label : "");
    }
    wrefresh(w);
    win_pop(0);
}

void confirm_box(const char* text)
{
    WINDOW* w = open_box(text, "please confirm");
    key_wait(w ? w : cur_win);
    if (w) win_pop(1);
}

bool ask_yes_no(const char* text)
{
    WINDOW* w = open_box(text, "(Y)es   (N)o");
    int key;
    // Other keys are ignored. A key that ends input without being Enter leaves the loop too and
    // counts as no.
    do {
        key = key_wait(w ? w : cur_win);
    } while (key != 'Y' && key != 'y' && key != 'N' && key != 'n' && !key_ends_input(key));
    if (w) win_pop(1);
    return key == 'Y' || key == 'y' || key_is_enter(key);
}

void help_window(const char* const* lines, int count)
{
    if (dp_help_open) return;
    WINDOW* w = win_push(help_rows, help_cols, 3, 14);
    if (!w) return;
    dp_help_open = 1;
    const bool was_hidden = cursor_hidden;
    cursor_hide();
    // Start of the last page; count - 1 avoids an empty page when the lines fill the last one
    // exactly. 26 lines give 25 / 16 * 16 = 16, and 32 lines also give 16.
    const int last_page = count > 0 ? (count - 1) / help_page * help_page : 0;
    int top = 0;
    for (;;) {
        wattrset(w, colour_of(COLOR_BLACK, COLOR_WHITE));
        win_clear(w);
        wattrset(w, colour_of(COLOR_YELLOW, COLOR_BLACK) | A_BOLD);
        box(w, 0, 0);
        mvwaddstr(w, 0, 1, " Hilfe ");
        wattrset(w, colour_of(COLOR_BLACK, COLOR_WHITE));
        for (int r = 0; r < help_page && top + r < count; ++r)
            mvwaddnstr(w, 1 + r, 1, lines[top + r], help_cols - 2);
        wrefresh(w);
        int key = key_wait(w);
        if (key_is_fkey(key) || key_is_enter(key) || key == key_escape || key == key_interrupt)
            break;
        switch (key) {
        case KEY_DOWN:
        case KEY_NPAGE: top = std::min(top + help_page, last_page); break;
        case KEY_UP:
        case KEY_PPAGE: top = std::max(top - help_page, 0); break;
        case KEY_HOME: top = 0; break;
        case KEY_END:
        case KEY_LL: top = last_page; break;
        default: break;
        }
    }
    win_pop(1);
    dp_help_open = 0;
    if (!was_hidden) cursor_show();
}

void refresh_screen()
{
    // clearok makes the next refresh clear the terminal and send the whole screen, which repairs
    // text written past curses.
    clearok(curscr, TRUE);
    wrefresh(curscr);
}
