/*
 * Draws the start screen, opens the parameter dialog once and then loops over keys. The key that
 * closes this first dialog goes through the same switch as a key typed on the screen, so F4 there
 * leads straight into data_editor. The loop ends only when a leaving key is confirmed in
 * ask_yes_no.
 */
#include "main_screen.h"

#include <cstdio>

#include "data_editor.h"
#include "editor_state.h"
#include "param_dialog.h"
#include "qx_curses.h"
#include "screen_parts.h"

namespace {

// DATPAD in block letters, each letter drawn with its own character.
const char* const block_letters[5] = {
    "DDDD    AAA   TTTTT  PPPP    AAA   DDDD ",
    "D   D  A   A    T    P   P  A   A  D   D",
    "D   D  AAAAA    T    PPPP   AAAAA  D   D",
    "D   D  A   A    T    P      A   A  D   D",
    "DDDD   A   A    T    P      A   A  DDDD ",
};

void draw_main(WINDOW* w)
{
    wattrset(w, colour_of(COLOR_WHITE, COLOR_BLUE));
    win_clear(w);
    attr_bold_on();
    for (int r = 0; r < 5; ++r) mvwaddstr(w, 8 + r, 24, block_letters[r]);
    attr_bold_off();
    mvwaddstr(w, 14, 36, "Editor for Data blocks");
    mvwaddstr(w, 15, 36, datpad_version);
    wattrset(w, colour_of(COLOR_GREEN, COLOR_BLUE) | A_BOLD);
    mvwaddstr(w, 0, 0, datpad_makers);
    // The line comes before the title, which overwrites part of it from column 12 on.
    mvwhline(w, 1, 0, ACS_HLINE, 80);
    mvwaddstr(w, 1, 12, datpad_title);
    wattrset(w, colour_of(COLOR_WHITE, COLOR_BLUE));
    wrefresh(w);
}

// Shows the code of one key in octal and hex: 'A' is 65 and gives "101 41".
void key_tester()
{
    status_line("Tastentester");
    int key = key_wait(cur_win);
    char text[48];
    std::snprintf(text, sizeof text, "key code %3.3o %2.2X", static_cast<unsigned>(key), static_cast<unsigned>(key));
    confirm_box(text);
    refresh_screen();
}

}  // namespace

void main_screen()
{
    dp_params = block_params_start();
    cursor_hide();
    WINDOW* w = cur_win;
    draw_main(w);
    status_line(DATPAD_VERSION " Programmstart: Data Block-Selection");
    bool first = true;
    for (;;) {
        // Done on each turn, because the action just finished may have left other labels or a
        // message on these lines.
        fkey_bar(fkeys_main);
        status_clear();
        int key;
        if (first) {
            key = param_dialog();
            first = false;
        } else {
            key = key_wait(w);
        }
        switch (key) {
        case KEY_F(1):
        case 'h':
        case 'H': help_window(help_main, help_main_lines); break;
        case KEY_F(3):
        case 'A':
        case 'a':
            // Only F4 goes on to the editor; another key that closes the dialog is dropped here.
            if (param_dialog() == KEY_F(4)) data_editor();
            break;
        case KEY_F(4):
        case '\n':
        case '\r': data_editor(); break;
        case KEY_F(5): key_tester(); break;
        case KEY_F(7): refresh_screen(); break;
        default:
            if (key == key_escape || key == KEY_F(8) || key == key_interrupt) {
                if (ask_yes_no(DATPAD_VERSION " Finish ?")) {
                    win_pop(0);
                    cursor_show();
                    return;
                }
            }
            break;
        }
    }
}
