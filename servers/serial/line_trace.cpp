#include "line_trace.h"

#include <curses.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int pair_normal = 48;  // black on cyan
constexpr int pair_marked = 8;   // black on red

bool running = false;
SCREEN* trace_screen = nullptr;
int width = 0;
int column = 0;
int row = trace_in;
int base_row = 0;

// Newline translation of standard output, set on the terminal directly.
void output_newlines_on()
{
    termios t;
    if (tcgetattr(STDOUT_FILENO, &t) != 0) return;
    t.c_oflag |= OPOST | ONLCR;
    tcsetattr(STDOUT_FILENO, TCSANOW, &t);
}

// Carriage return and newline as a terminal does them: the row keeps its
// text (curses' own newline would clear it), the screen scrolls at the bottom.
void terminal_newline()
{
    const int y = getcury(stdscr);
    if (y >= LINES - 1) {
        scroll(stdscr);
        move(LINES - 1, 0);
    } else {
        move(y + 1, 0);
    }
}

void new_row_pair()
{
    if (row == trace_in) terminal_newline();
    terminal_newline();
    for (int k = 0; k < width; ++k) addch('-');
    terminal_newline();
    addstr(" IN: ");
    terminal_newline();
    addstr("OUT: ");
    refresh();
    column = 5;
    row = trace_out;
}

}  // namespace

bool trace_start()
{
    if (running) return true;
    // newterm, unlike initscr, reports a terminal it cannot use instead of
    // ending the process past the server's exit routine. Standard output
    // must be a terminal too: curses' codes have no place in a file or a journal.
    if (!isatty(STDOUT_FILENO)) return false;
    trace_screen = newterm(nullptr, stdout, stdin);
    if (trace_screen == nullptr) return false;
    set_term(trace_screen);
    nocbreak();
    if (has_colors()) {
        start_color();
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (8 * bg + fg != 0) init_pair(static_cast<short>(8 * bg + fg), static_cast<short>(fg), static_cast<short>(bg));
    }
    nl();
    output_newlines_on();
    scrollok(stdscr, TRUE);
    base_row = LINES - 2;
    width = COLS - 4;
    column = width;
    row = trace_in;
    move(LINES - 1, 0);
    attrset(COLOR_PAIR(pair_normal));
    running = true;
    return true;
}

void trace_end()
{
    if (!running) return;
    running = false;
    endwin();
    delscreen(trace_screen);
    trace_screen = nullptr;
}

bool trace_running() { return running; }

void trace_byte(int dir, uint8_t c, bool marked)
{
    if (!running) return;
    column += 3;
    if (column >= width) new_row_pair();
    if (dir != row) {
        move(base_row + dir, column);
        row = dir;
    }
    if (marked) attrset(COLOR_PAIR(pair_marked));
    printw("%02X ", c);
    if (marked) attrset(COLOR_PAIR(pair_normal));
    refresh();
}
