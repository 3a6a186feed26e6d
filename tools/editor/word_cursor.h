// Moving the edit cursor over the words of a block shown in a window of
// a fixed number of rows. Pure.
#pragma once

#include <string>

struct word_cursor {
    int cursor = 0;  // word being edited
    int top = 0;     // first word shown
};

// All keep the cursor on a word below count and inside the shown rows.
void cursor_down(word_cursor& c, int count, int rows);
void cursor_up(word_cursor& c);
void cursor_page_down(word_cursor& c, int count, int rows);
void cursor_page_up(word_cursor& c, int rows);
// Puts a cursor that lies beyond count back to the first word.
void cursor_clamp(word_cursor& c, int count);

// The STATE message: response time and rate. A read quicker than one clock
// tick measures 0 ms; its rate is then taken over one tick (a lower bound).
std::string state_message(long elapsed_ms, int words, long tick_ms);
