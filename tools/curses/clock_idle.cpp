/*
 * Shows date and time in the top row at most once a second, and leaves the cursor and the current
 * window as they were.
 */
#include <ctime>

#include "key_reader.h"
#include "win_stack.h"

void clock_idle(WINDOW*)
{
    static time_t last_second = -1;
    time_t now = time(nullptr);
    if (now == last_second) return;
    last_second = now;
    // The second is already recorded, so without a window it is simply skipped.
    if (cur_win == nullptr) return;

    int y, x;
    getyx(cur_win, y, x);
    bool hid = false;
    if (!cursor_hidden) {
        cursor_hide();
        hid = true;
    }
    // The text fills the 19 columns: 10 for the date, a blank, 8 for the time.
    WINDOW* w = win_push(1, 19, 0, 59);
    if (w != nullptr) {
        struct tm t;
        localtime_r(&now, &t);
        wattrset(w, COLOR_PAIR(COLOR_GREEN + 8 * COLOR_BLUE) | A_BOLD);
        mvwprintw(w, 0, 0, "%2.2i.%2.2i.%4.4i ", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
        wprintw(w, "%2.2i:%2.2i:%2.2i", t.tm_hour, t.tm_min, t.tm_sec);
        wrefresh(w);
        win_pop(0);  // the clock stays on the screen
    }
    wmove(cur_win, y, x);
    // Shown again only if it was hidden here, so a caller's hidden cursor stays hidden.
    if (hid) cursor_show();
    // The current window last, so the terminal's cursor ends up in it.
    wnoutrefresh(screen_win);
    wnoutrefresh(cur_win);
    doupdate();
}
