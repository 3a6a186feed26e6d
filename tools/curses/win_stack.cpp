#include "win_stack.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

WINDOW* screen_win = nullptr;
WINDOW* cur_win = nullptr;
int win_depth = 0;
WINDOW* win_saved[win_max_depth];
WINDOW* win_prev[win_max_depth];
int cursor_hidden = 0;

static SCREEN* the_screen = nullptr;

void win_init()
{
    win_depth = 0;
    // Curses picks its character encoding (and so line drawing in UTF-8
    // terminals) from the locale. Only the character type: numbers and
    // texts elsewhere keep the C conventions.
    setlocale(LC_CTYPE, "");
    // newterm instead of initscr: initscr would exit with its own message.
    the_screen = newterm(nullptr, stdout, stdin);
    if (the_screen == nullptr) {
        fputs(" Fehler bei der Curses-Initialisierung \n", stdout);
        fflush(stdout);
        exit(255);
    }
    set_term(the_screen);
    wnoutrefresh(stdscr);
    screen_win = stdscr;
    cur_win = screen_win;
    keypad(screen_win, TRUE);
    nodelay(screen_win, TRUE);
    if (win_push(LINES, COLS, 0, 0) == nullptr) {
        endwin();
        delscreen(the_screen);
        the_screen = nullptr;
        fputs(" Fehler bei der Curses-Initialisierung \n", stdout);
        fflush(stdout);
        exit(255);
    }
    if (has_colors()) start_color();
    raw();
    noecho();
    nonl();
    intrflush(cur_win, TRUE);
    if (has_colors()) {
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg) {
                int pair = fg + 8 * bg;
                if (pair > 0 && pair < COLOR_PAIRS) init_pair(pair, fg, bg);
            }
    }
}

void win_end()
{
    // Windows a caller left open are dropped, so nothing leaks.
    while (win_depth > 0) win_pop(0);
    if (the_screen == nullptr) return;
    endwin();
    delscreen(the_screen);  // frees the standard screen as well
    the_screen = nullptr;
    screen_win = nullptr;
    cur_win = nullptr;
}

WINDOW* win_push(int rows, int cols, int row, int col)
{
    if (win_depth >= win_max_depth || screen_win == nullptr) return nullptr;
    WINDOW* saved = newwin(rows, cols, row, col);
    if (saved == nullptr) return nullptr;
    overwrite(screen_win, saved);
    WINDOW* sub = subwin(screen_win, rows, cols, row, col);
    if (sub == nullptr) {
        delwin(saved);
        return nullptr;
    }
    win_saved[win_depth] = saved;
    win_prev[win_depth] = cur_win;
    ++win_depth;
    cur_win = sub;
    keypad(sub, TRUE);
    nodelay(sub, TRUE);
    return sub;
}

WINDOW* win_pop(int restore)
{
    if (win_depth == 0) return screen_win;
    delwin(cur_win);
    --win_depth;
    cur_win = win_prev[win_depth];
    if (restore) {
        overwrite(win_saved[win_depth], screen_win);
        touchwin(screen_win);
        wrefresh(screen_win);
    }
    delwin(win_saved[win_depth]);
    win_saved[win_depth] = nullptr;
    win_prev[win_depth] = nullptr;
    return cur_win;
}

void cursor_hide()
{
    curs_set(0);
    cursor_hidden = 1;
}

void cursor_show()
{
    curs_set(1);
    cursor_hidden = 0;
}
