// Field editors of the dialog and the data editor, on cur_win. Each
// returns the key that ended the edit.
#pragma once

#include <cstdint>
#include <string>

#include "text_edit.h"
#include "word_views.h"

// Edits text in place (its length is fixed). clear_numbers: a text that
// starts with a blank is cleared by the first printable key. -1 at once
// for an empty text. Sets dp_changed.
int edit_field(int row, int col, std::string& text, bool clear_numbers = true);
// The same on a started edit, which then tells where each character came from.
int edit_field(int row, int col, text_edit& e);

// Edits one data word at (row, col) in the given view. A refused input
// shows "Wrong Input" and never changes the word.
int edit_word(int row, int col, word_view view, uint16_t& word);
