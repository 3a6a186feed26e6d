// The editing rules of the editor's text field, apart from the terminal:
// a fixed-length text, a cursor position and overwrite or insert mode.
#pragma once

#include <string>
#include <vector>

struct text_edit {
    std::string text;          // fixed length, never grows or shrinks
    int pos = 0;
    bool changed = false;      // a key changed the text
    bool clear_on_type = false; // first printable key blanks the text first
    // Per position: where in the starting text its character came from,
    // or typed_here when a key put it there (typed or a blank moved in).
    std::vector<int> from;
};

inline constexpr int typed_here = -1;

// Starts an edit; a text that begins with a blank is a right-aligned
// number, cleared by the first printable key when clear_numbers is set.
text_edit text_edit_begin(const std::string& text, bool clear_numbers);
// Applies one key. Returns true when the key ends the edit (the key is
// then not applied). insert is the shared insert mode, toggled by KEY_IC.
bool text_edit_key(text_edit& e, int key, bool& insert);
