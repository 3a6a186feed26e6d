/*
 * Runs the keyboard edit of one field on cur_win. edit_word picks the editor for the view; each
 * editor turns the word into text, lets edit_field run the key loop on it and reads the result
 * back into the word. text_edit_key decides what a key does, while the loop draws, waits and keeps
 * dp_insert and dp_changed up to date.
 */
#include "edit_field.h"

#include "editor_state.h"
#include "qx_curses.h"
#include "screen_parts.h"
#include "text_edit.h"

namespace {

void show_text(int row, int col, const std::string& text)
{
    mvwaddstr(cur_win, row, col, text.c_str());
}

// KH and KF: edit until the text is a number of the view's range or the
// edit is ended with F8, ESC or a cancel key (then nothing changes).
int edit_number(int row, int col, word_view view, uint16_t& word)
{
    // Each round starts again from word, so a refused text is dropped and the stored value is
    // shown once more.
    for (;;) {
        std::string text = view_field_text(view, word);
        int key = edit_field(row, col, text);
        if (key_is_escape(key)) return key;
        uint16_t value = 0;
        bool ok = view == word_view::kh ? parse_hex_word(text, &value) : parse_signed_word(text, &value);
        if (ok) {
            word = value;
            return key;
        }
        confirm_box("Wrong Input");
    }
}

int edit_bits(int row, int col, uint16_t& word)
{
    std::string text = bits_text(word);
    int key = edit_field(row, col, text);
    uint16_t value = 0;
    // There is one try here: a refused text leaves word alone and the key still goes back to the
    // caller.
    if (parse_bits(text, &value)) word = value;
    else confirm_box("Wrong Input");
    return key;
}

// The pair is shown in quotes; the characters are one column right.
int edit_chars(int row, int col, uint16_t& word)
{
    // No clearing for characters: a leading blank is data here, as in 0x2041, shown as " A".
    text_edit e = text_edit_begin(char_pair_text(word), false);
    int key = edit_field(row, col + 1, e);
    if (dp_changed) word = apply_char_pair(word, e);
    return key;
}

}  // namespace

int edit_field(int row, int col, std::string& text, bool clear_numbers)
{
    text_edit e = text_edit_begin(text, clear_numbers);
    int key = edit_field(row, col, e);
    text = e.text;
    return key;
}

int edit_field(int row, int col, text_edit& e)
{
    // Reset before the return for an empty text, so that path reports no change either.
    dp_changed = 0;
    if (e.text.empty()) return -1;
    bool insert = dp_insert != 0;
    attr_bold_on();
    cursor_show();
    int key;
    for (;;) {
        show_text(row, col, e.text);
        wmove(cur_win, row, col + e.pos);
        wrefresh(cur_win);
        key = key_wait(cur_win);
        if (text_edit_key(e, key, insert)) break;
    }
    // Carries the insert mode over into the next field.
    dp_insert = insert;
    dp_changed = e.changed;
    attr_plain();
    cursor_hide();
    show_text(row, col, e.text);
    wmove(cur_win, row, col);
    wrefresh(cur_win);
    return key;
}

int edit_word(int row, int col, word_view view, uint16_t& word)
{
    switch (view) {
    case word_view::km: return edit_bits(row, col, word);
    case word_view::kc: return edit_chars(row, col, word);
    case word_view::kh:
    case word_view::kf: break;
    }
    return edit_number(row, col, view, word);
}
