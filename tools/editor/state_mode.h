// STATE mode: the block is read over and over and shown with the
// response time and the rate.
#pragma once

#include <curses.h>

enum class state_end { by_key, server_shutdown };

state_end state_mode(WINDOW* data_win);
