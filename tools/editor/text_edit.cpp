/*
 * Applies keys to a text of fixed length without touching the terminal. text and from are changed
 * in step, so that from[i] keeps telling which starting position the character at i had. The
 * caller passes keys to text_edit_key until it returns true.
 */
#include "text_edit.h"

#include <curses.h>

text_edit text_edit_begin(const std::string& text, bool clear_numbers)
{
    text_edit e;
    e.text = text;
    e.clear_on_type = clear_numbers && !text.empty() && text[0] == ' ';
    for (int i = 0; i < static_cast<int>(text.size()); ++i) e.from.push_back(i);
    return e;
}

bool text_edit_key(text_edit& e, int key, bool& insert)
{
    const int last = static_cast<int>(e.text.size()) - 1;
    if (last < 0) return true;
    if (key >= 32 && key <= 126) {
        if (e.clear_on_type) {
            e.text.assign(e.text.size(), ' ');
            e.from.assign(e.from.size(), typed_here);
            e.clear_on_type = false;
        }
        // The last character falls out to keep the length: '9' inserted at position 1 of "1234"
        // gives "1923" with from 0, -1, 1, 2.
        if (insert) {
            e.text.insert(e.text.begin() + e.pos, static_cast<char>(key));
            e.text.pop_back();
            e.from.insert(e.from.begin() + e.pos, typed_here);
            e.from.pop_back();
        } else {
            e.text[e.pos] = static_cast<char>(key);
            e.from[e.pos] = typed_here;
        }
        // Set even when the same character is typed again.
        e.changed = true;
        if (e.pos < last) ++e.pos;
        return false;
    }
    switch (key) {
    case KEY_LEFT:
        if (e.pos > 0) --e.pos;
        return false;
    case KEY_RIGHT:
        if (e.pos < last) ++e.pos;
        return false;
    case KEY_BACKSPACE:
        // The rest moves left and a blank fills the end: "1234" at position 2 becomes "134 " at
        // position 1.
        if (e.pos > 0) {
            e.text.erase(e.text.begin() + e.pos - 1);
            e.text.push_back(' ');
            e.from.erase(e.from.begin() + e.pos - 1);
            e.from.push_back(typed_here);
            --e.pos;
            e.changed = true;
        }
        return false;
    case KEY_DC:
        e.text.erase(e.text.begin() + e.pos);
        e.text.push_back(' ');
        e.from.erase(e.from.begin() + e.pos);
        e.from.push_back(typed_here);
        e.changed = true;
        return false;
    case KEY_IC:
        insert = !insert;
        return false;
    }
    return true;
}
