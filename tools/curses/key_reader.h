// Key reading by polling: never blocks, runs the idle function on every
// poll and lets a burst of typed-ahead keys count as its last key.
#pragma once

#include <curses.h>

inline constexpr int key_poll_ms = 40;
inline constexpr int key_interrupt = 3;
inline constexpr int key_escape = 27;

using key_idle_fn = void (*)(WINDOW* win);

// Sets the idle function (nullptr for none); returns the previous one.
key_idle_fn key_set_idle(key_idle_fn fn);
// Runs the idle function, then 1 when a key waits (it stays unread),
// else 0 after a pause of 40 ms.
int key_available(WINDOW* win);
// The next key; keys typed ahead of it are dropped in favour of the last.
int key_wait(WINDOW* win);

bool key_is_cancel(int key);  // key <= 0 or the interrupt character
bool key_is_fkey(int key);    // F1..F20
bool key_is_escape(int key);  // ESC, F8 or a cancel key
bool key_is_enter(int key);   // line feed or carriage return
bool key_ends_input(int key); // escape or enter

// Idle function: date and time at row 0, columns 59..77, redrawn when
// the second has changed.
void clock_idle(WINDOW* win);
