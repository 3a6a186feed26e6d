// Stack of pop-up windows over the terminal. Each pushed window is a
// sub-window of the screen and keeps a copy of the screen area it covers,
// so popping it can put that area back.
#pragma once

#include <curses.h>

inline constexpr int win_max_depth = 20;

extern WINDOW* screen_win;  // the terminal's standard screen
extern WINDOW* cur_win;     // where text goes and keys are read from
extern int win_depth;       // windows on the stack, 0..20
extern WINDOW* win_saved[win_max_depth];  // screen area under each pushed window
extern WINDOW* win_prev[win_max_depth];   // current window before each push
extern int cursor_hidden;   // 1 while the toolkit has hidden the cursor

// Starts curses and pushes a full-screen window. On failure prints
// " Fehler bei der Curses-Initialisierung \n" and exits with status 255.
void win_init();
// Deletes the current and the screen window and ends curses.
void win_end();
// New current window, or nullptr with 20 windows open or when curses
// cannot make it (the stack is then unchanged).
WINDOW* win_push(int rows, int cols, int row, int col);
// Closes the current window; restore != 0 puts the saved screen area back.
// Returns the window that is current again (screen_win when none was open).
WINDOW* win_pop(int restore);

void cursor_hide();
void cursor_show();
