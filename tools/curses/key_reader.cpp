/*
 * Turns curses input into single key codes while background work goes on. key_wait loops on
 * key_available, which reads a key and pushes it back, so the function set by key_set_idle runs
 * until input arrives; the predicates below then classify the code.
 */
#include "key_reader.h"

#include <unistd.h>

static key_idle_fn idle_fn = nullptr;

key_idle_fn key_set_idle(key_idle_fn fn)
{
    key_idle_fn old = idle_fn;
    idle_fn = fn;
    return old;
}

int key_available(WINDOW* win)
{
    if (idle_fn != nullptr) idle_fn(win);
    nodelay(win, TRUE);  // a poll must never block, whatever window is given
    int key = wgetch(win);
    if (key != ERR) {
        ungetch(key);
        return 1;
    }
    // Keeps the loop in key_wait from using the processor fully. Each key_wait also ends with one
    // such pause, on the empty poll that stops the draining.
    usleep(key_poll_ms * 1000);
    return 0;
}

int key_wait(WINDOW* win)
{
    while (!key_available(win)) {
    }
    int key = wgetch(win);
    // Typed-ahead keys collapse into the last one.
    while (key_available(win)) key = wgetch(win);
    return key;
}

bool key_is_cancel(int key) { return key <= 0 || key == key_interrupt; }
bool key_is_fkey(int key) { return key >= KEY_F(1) && key <= KEY_F(20); }
bool key_is_escape(int key) { return key == key_escape || key == KEY_F(8) || key_is_cancel(key); }
bool key_is_enter(int key) { return key == '\n' || key == '\r'; }
bool key_ends_input(int key) { return key_is_escape(key) || key_is_enter(key); }
