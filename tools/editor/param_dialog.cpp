/*
 * Shows the fields of dp_params in a window and edits them one at a time. Each turn takes the
 * field's text, runs edit_field on it, offers the result to param_accept and draws what dp_params
 * then holds. UP and DOWN move between the fields; another key ends the dialog and goes back to
 * the caller, which decides what it means.
 */
#include "param_dialog.h"

#include "edit_field.h"
#include "editor_state.h"
#include "qx_curses.h"

namespace {

int current_field = 0;  // kept between openings

void draw_border(WINDOW* w)
{
    wattron(w, A_BOLD);
    box(w, 0, 0);
    wattroff(w, A_BOLD);
}

void draw_value(WINDOW* w, int index)
{
    const param_field& f = param_field_at(index);
    // A type other than 'X' is shown as DB.
    if (index == 0) mvwprintw(w, f.row, 15, "D%c", dp_params.type == 'X' ? 'X' : 'B');
    else mvwaddstr(w, f.row, f.value_col, param_text(dp_params, index).c_str());
}

}  // namespace

int param_dialog()
{
    WINDOW* w = win_push(12, 20, 6, 1);
    if (!w) return KEY_F(7);  // nothing to edit: only redraw
    wattrset(w, colour_of(COLOR_CYAN, COLOR_BLACK));
    win_clear(w);
    draw_border(w);
    mvwaddstr(w, 1, 1, "Block-Parameter");
    mvwaddstr(w, 2, 1, "------------------");
    for (int i = 0; i < param_field_count; ++i) mvwaddstr(w, param_field_at(i).row, 1, param_field_at(i).label);
    cursor_show();
    for (int i = 0; i < param_field_count; ++i) draw_value(w, i);

    int key;
    for (;;) {
        const param_field& f = param_field_at(current_field);
        std::string text = param_text(dp_params, current_field);
        key = edit_field(f.row, f.value_col, text);
        param_accept(dp_params, current_field, text);
        draw_value(w, current_field);  // the old value again when refused
        if (key == KEY_DOWN) current_field = (current_field + 1) % param_field_count;
        else if (key == KEY_UP) current_field = (current_field + param_field_count - 1) % param_field_count;
        else break;
    }
    draw_border(w);
    cursor_hide();
    wrefresh(w);
    win_pop(0);
    return key;
}
