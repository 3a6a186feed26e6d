/*
 * Runs the editing session for one data block. Each pass of the loop draws the rows, lets one word
 * be edited, stores it in dp_data and passes the ending key to act_on, which moves the cursor,
 * opens a dialog or ends the session. dp_ref holds the words to compare against, so differences
 * from dp_data count as unsent. Cursor, view and parameters live in shared editor state that the
 * row drawing reads too.
 */
#include "data_editor.h"

#include <cstring>

#include "data_rows.h"
#include "edit_field.h"
#include "editor_state.h"
#include "param_dialog.h"
#include "plc_io.h"
#include "qx_curses.h"
#include "screen_parts.h"
#include "state_mode.h"
#include "word_cursor.h"

namespace {

constexpr const char* shutdown_text = "Server has shut down";

// Compares contents instead of keeping a flag, so a word changed and then set back does not count
// as unsent.
bool unsent_changes() { return std::memcmp(dp_data, dp_ref, sizeof dp_data) != 0; }

// The step functions work on a local word_cursor, so the shared position is copied in and back
// out.
void move_cursor(void (*step)(word_cursor&, int, int))
{
    word_cursor c{dp_cursor, dp_top};
    step(c, dp_params.count, dp_rows);
    dp_cursor = c.cursor;
    dp_top = c.top;
}

void clamp_cursor()
{
    word_cursor c{dp_cursor, dp_top};
    cursor_clamp(c, dp_params.count);
    dp_cursor = c.cursor;
    dp_top = c.top;
}

enum class after_key { stay, leave, leave_unasked };

// The parameters the words in dp_data belong to while the editor runs.
block_params edited_with;

after_key act_on(WINDOW* w, int key)
{
    switch (key) {
    case '\n':
    case '\r':
    case KEY_DOWN: move_cursor(cursor_down); break;
    // cursor_up needs neither count nor rows; the lambda fits it to the signature move_cursor
    // expects.
    case KEY_UP: move_cursor([](word_cursor& c, int, int) { cursor_up(c); }); break;
    case KEY_NPAGE: move_cursor(cursor_page_down); break;
    case KEY_PPAGE: move_cursor([](word_cursor& c, int, int rows) { cursor_page_up(c, rows); }); break;
    case KEY_F(1): help_window(help_editor, help_editor_lines); break;
    case KEY_F(2):
        dp_view = next_view(dp_view);
        // Needed because dp_top stays the same, and draw_rows would otherwise just move the
        // marker.
        rows_invalidate();
        break;
    case KEY_F(3):
        param_dialog();
        if (dp_params.count == 0) {
            // Nothing can be shown with no words; unsent words still go
            // out with the parameters they were edited under.
            confirm_box("Please set the block length to avalue greater than 0 !");
            return after_key::leave;
        }
        // The dialog may have made the block shorter, leaving the cursor behind its last word.
        clamp_cursor();
        rows_invalidate();
        break;
    case KEY_F(4):
        if (state_mode(w) == state_end::server_shutdown) {
            confirm_box(shutdown_text);
            return after_key::leave_unasked;
        }
        break;
    case KEY_F(5):
        // The reference follows only a read that delivered: after a failed
        // one the words still differ from the PLC.
        if (ask_yes_no("Read data from plc ?") && read_block() >= 0)
            std::memcpy(dp_ref, dp_data, sizeof dp_ref);
        rows_invalidate();
        break;
    case KEY_F(6):
        // A successful write makes the current words the new reference, so leaving straight
        // afterwards asks nothing.
        if (ask_yes_no("Send data to plc ?") && write_block() >= 0)
            std::memcpy(dp_ref, dp_data, sizeof dp_ref);
        break;
    case KEY_F(7):
        refresh_screen();
        rows_invalidate();
        break;
    default:
        if (key_is_escape(key)) return after_key::leave;
        break;
    }
    return after_key::stay;
}

}  // namespace

void data_editor()
{
    // A failed read is reported but does not end the editor; it goes on with the words in dp_data.
    if (read_block() < 0) confirm_box("Error on data block access");
    if (dp_params.count == 0) {
        confirm_box("Please set the block length to avalue greater than 0 !");
        return;
    }
    WINDOW* w = win_push(LINES - 6, 57, 3, 22);
    if (!w) return;
    wattrset(w, colour_of(COLOR_WHITE, COLOR_BLACK));
    win_clear(w);
    // One row less than the window, which leaves its last row for message_row: 24 lines give an
    // 18-row window with 17 word rows.
    dp_rows = LINES - 7;
    clamp_cursor();
    std::memcpy(dp_ref, dp_data, sizeof dp_ref);
    rows_invalidate();

    after_key next = after_key::stay;
    while (next == after_key::stay) {
        fkey_bar(fkeys_editor, view_switch_label(dp_view));
        draw_rows(w);
        message_row(w, "Edit-mode");
        cursor_show();
        uint16_t word = word_at(dp_data, dp_cursor);
        int key = edit_word(dp_cursor - dp_top, value_col, dp_view, word);
        set_word_at(dp_data, dp_cursor, word);
        draw_cursor_row(w);  // the stored value, not the typed text
        // Noted before the key is handled, because F3 can change dp_params. Words still unsent on
        // leaving are then written under the parameters they were edited with.
        edited_with = dp_params;
        next = act_on(w, key);
    }
    cursor_hide();
    if (next == after_key::leave && unsent_changes() && ask_yes_no("New data send to plc ?"))
        write_block(edited_with);
    win_pop(1);
}
