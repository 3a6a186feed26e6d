// The pieces every editor screen shares: status line, function-key bar,
// the please-confirm box, the yes/no question and the help window.
#pragma once

#include "editor_texts.h"

// Text at column 10 of the status line; blanked again after seconds > 0.
void status_line(const char* text, int seconds = 0);
void status_clear();
// Labels of F1..F8 on the last line; f2 replaces the F2 label when given.
void fkey_bar(const fkey_labels& labels, const char* f2 = nullptr);
// Box with text and "please confirm"; closes on any key.
void confirm_box(const char* text);
// Box with text and "(Y)es   (N)o"; Y, y, line feed and carriage return
// are yes.
bool ask_yes_no(const char* text);
// Paged list of lines; a function key, Enter or ESC closes it.
void help_window(const char* const* lines, int count);
// Redraws the whole terminal from what curses holds.
void refresh_screen();
