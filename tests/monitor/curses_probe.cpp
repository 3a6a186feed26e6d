// Drives the window toolkit in a real terminal for the toolkit tests. The
// mode (argv[1]) picks a scenario; results go as "name=value" lines to the
// file argv[2]. "STEP n" at row 0 tells the test how far the probe is.
#include <cstdio>
#include <cstring>
#include <string>

#include "qx_curses.h"

// Results need a file of their own because stdout belongs to the screen. main opens it before a
// scenario runs.
static FILE* out = nullptr;

// Flushed line by line, so the test can read the results while the probe is still running.
static void result(const char* name, long value)
{
    fprintf(out, "%s=%ld\n", name, value);
    fflush(out);
}
static void result_text(const char* name, const char* value)
{
    fprintf(out, "%s=%s\n", name, value);
    fflush(out);
}
static void step(int n)
{
    char text[16];
    // Padding to three places wipes the rest of a longer number, as when 3 follows 21, and leaves
    // a blank after the number for the test to match.
    snprintf(text, sizeof text, "STEP %-3d", n);
    mvwaddstr(cur_win, 0, 0, text);
    wrefresh(cur_win);
}

// Leaves the screen as the test will read it: some windows are popped with restoring, some
// without, and the rows used do not overlap except on purpose.
static void stack_mode()
{
    WINDOW* base = cur_win;
    mvwaddstr(base, 2, 2, "BASE-ONE");
    mvwaddstr(base, 6, 2, "BASE-TWO");
    wrefresh(base);

    // The limit of twice the depth keeps the loop finite should a push never be refused.
    int pushed = 0;
    while (pushed < 2 * win_max_depth && win_push(2, 10, 10, 10) != nullptr) ++pushed;
    WINDOW* top = cur_win;
    result("pushed", pushed);
    result("depth", win_depth);
    // One more push on a full stack must fail and change neither the depth nor the current window.
    result("extra_push_null", win_push(2, 10, 10, 10) == nullptr);
    result("depth_after", win_depth);
    result("current_kept", cur_win == top);
    for (int i = 0; i < 2 * win_max_depth && win_depth > 1; ++i) win_pop(0);
    result("back_to_base", cur_win == base);

    // Row 1, column 1 of this window is screen row 2, column 2, exactly over BASE-ONE. win_pop(1)
    // has to bring that text back.
    WINDOW* w = win_push(3, 20, 1, 1);
    win_clear(w);
    mvwaddstr(w, 1, 1, "TOP-ONE");
    wrefresh(w);
    result("pop_restore_returns_base", win_pop(1) == base);

    // Lies over BASE-TWO in the same way, but win_pop(0) does not restore, so KEEP-TWO has to stay
    // visible.
    w = win_push(3, 20, 5, 1);
    win_clear(w);
    mvwaddstr(w, 1, 1, "KEEP-TWO");
    wrefresh(w);
    win_pop(0);

    wmove(base, 9, 0);
    win_puts(base, "a\tb\nc");
    wmove(base, 12, 5);
    win_putline("line");
    // A null text must print nothing and leave the cursor alone, so "next" starts where
    // win_putline ended.
    win_puts_opt(cur_win, nullptr);
    win_puts(cur_win, "next");
    wmove(base, 14, 0);
    win_puts(base, "pad");
    // Fills up to column 10 with blanks, which puts the bar in column 10.
    win_pad_to(base, 10);
    win_puts(base, "|");
    wrefresh(base);

    WINDOW* framed = win_push(3, 6, 16, 30);
    win_border(framed, 0, 0, 0);
    wrefresh(framed);
    win_pop(0);
    step(1);
}

// Pairs are numbered foreground plus 8 times background, so one number tells both colours. The
// attributes are read back from the window after each call.
static void attr_mode()
{
    WINDOW* w = cur_win;
    wattrset(w, A_NORMAL);
    win_set_bg(w, COLOR_BLUE);
    result("bg_pair", PAIR_NUMBER(getattrs(w)));
    win_set_fg(w, COLOR_YELLOW);
    result("yellow_pair", PAIR_NUMBER(getattrs(w)));
    result("yellow_bold", (getattrs(w) & A_BOLD) != 0);
    // A new background keeps bold, while the new foreground further down is expected to drop both
    // bold and reverse.
    win_set_bg(w, COLOR_RED);
    result("bg_keeps_bold", (getattrs(w) & A_BOLD) != 0);
    result("bg_pair2", PAIR_NUMBER(getattrs(w)));
    wattron(w, A_REVERSE);
    win_set_fg(w, COLOR_GREEN);
    result("green_pair", PAIR_NUMBER(getattrs(w)));
    result("green_bold", (getattrs(w) & A_BOLD) != 0);
    result("green_reverse", (getattrs(w) & A_REVERSE) != 0);

    attr_bold_on();
    attr_reverse_on();
    attr_blink_on();
    // The three attributes just switched on must all be gone; any one left makes the result 1.
    attr_plain();
    result("plain", (getattrs(w) & (A_BOLD | A_REVERSE | A_BLINK)) != 0);

    wattrset(w, A_NORMAL);
    mvwaddstr(w, 4, 0, "PAINTED");
    wmove(w, 4, 2);
    // Three cells from column 2 are columns 2 to 4, so column 4 is checked as painted and column 5
    // as untouched.
    win_paint(w, A_REVERSE | COLOR_PAIR(39), 3);
    int y, x;
    // Has to be read before the mvwinch calls, which move the cursor themselves.
    getyx(w, y, x);
    result("paint_cursor_kept", y == 4 && x == 2);
    result("paint_attrs_kept", getattrs(w) == A_NORMAL);
    std::string chars;
    for (int c = 0; c < 7; ++c) chars += static_cast<char>(mvwinch(w, 4, c) & A_CHARTEXT);
    result_text("paint_chars", chars.c_str());
    result("paint_in", (mvwinch(w, 4, 4) & A_REVERSE) != 0 && PAIR_NUMBER(mvwinch(w, 4, 4)) == 39);
    result("paint_out", (mvwinch(w, 4, 5) & A_REVERSE) != 0);
    mvwhline(w, 5, 0, ACS_HLINE, 3);
    wmove(w, 5, 0);
    win_paint(w, A_REVERSE, 3);
    // A line character is a letter plus the A_ALTCHARSET bit. If painting lost that bit, the frame
    // would show as letters.
    result("paint_keeps_line", (mvwinch(w, 5, 1) & (A_CHARTEXT | A_ALTCHARSET)) == ACS_HLINE);

    wattrset(w, COLOR_PAIR(COLOR_WHITE + 8 * COLOR_RED));
    // The cells from column 70 to 79 must take on this pair, and column 69 must not.
    wmove(w, 6, 70);
    win_clear_eol(w);
    result("eol_attr", PAIR_NUMBER(mvwinch(w, 6, 79)));
    result("eol_before", PAIR_NUMBER(mvwinch(w, 6, 69)));

    // Not a curses feature: the toolkit's key classes.
    struct {
        const char* name;
        bool got, want;
    } classes[] = {
        {"cancel_0", key_is_cancel(0), true},         {"cancel_3", key_is_cancel(3), true},
        {"cancel_a", key_is_cancel('a'), false},      {"fkey_f1", key_is_fkey(265), true},
        {"fkey_f20", key_is_fkey(284), true},         {"fkey_285", key_is_fkey(285), false},
        {"escape_esc", key_is_escape(27), true},      {"escape_f8", key_is_escape(272), true},
        {"escape_f7", key_is_escape(271), false},     {"enter_lf", key_is_enter(10), true},
        {"enter_cr", key_is_enter(13), true},         {"enter_key", key_is_enter(343), false},
        {"ends_cr", key_ends_input(13), true},        {"ends_esc", key_ends_input(27), true},
        {"ends_a", key_ends_input('a'), false},
    };
    // Stores whether the answer was the wanted one, so the test can expect 1 for every key class.
    for (auto& c : classes) result(c.name, c.got == c.want);
    wrefresh(w);
    step(1);
}

static int idle_calls = 0;
// Stands in for a real idle function; a count above zero shows that key_wait calls it while no key
// is there.
static void count_idle(WINDOW*) { ++idle_calls; }

// Each step number appears just before the wait it announces, so the test types only when the
// probe is about to read.
static void key_mode()
{
    key_set_idle(count_idle);
    step(1);
    result("burst", key_wait(cur_win));
    step(2);
    result("single", key_wait(cur_win));
    result("idle_called", idle_calls > 0);
    // key_set_idle hands back the function that was set before; null switches idling off.
    result("previous_idle", key_set_idle(nullptr) == count_idle);
    step(3);
}

static void clock_mode()
{
    key_set_idle(clock_idle);
    wmove(cur_win, 5, 7);
    step(1);
    // step() has moved the cursor to row 0, so it is placed again. clock_idle draws elsewhere and
    // must return it here.
    wmove(cur_win, 5, 7);
    key_wait(cur_win);
    key_set_idle(nullptr);
    int y, x;
    getyx(cur_win, y, x);
    result("cursor_back", y == 5 && x == 7);
    result("cursor_visible", cursor_hidden == 0);
}

// Each step number marks a point where the test types or looks. The text buffer is carried from
// field to field, so the order of the first three calls matters.
static void field_mode()
{
    WINDOW* w = cur_win;
    char text[32] = "";
    step(1);
    // Five characters fill the field and end it without Enter.
    int key = field_text(w, 2, 10, text, 5, 0, 0, 1);
    result("text_key", key);
    result_text("text", text);
    step(2);
    // With 0 as the last argument but one, Left ends the field and is returned. With 1, as in the
    // next call, Right moves inside it.
    key = field_text(w, 2, 10, text, 5, 0, 0, 1);
    result("left_key", key);
    step(21);
    key = field_text(w, 2, 10, text, 5, 0, 1, 1);
    result("insert_key", key);
    result_text("insert_text", text);
    step(3);
    strcpy(text, "");
    // Accepts 0 to 15; the test tries 16, -3 and a letter before a valid 7.
    key = field_int(w, 4, 10, text, 4, 0, 0, 15, 1);
    result("int_key", key);
    result_text("int_text", text);
    step(4);
    unsigned char byte = 0xAB;
    // Enter alone must leave the byte as it was.
    key = field_hex_byte(w, 6, 10, &byte, 0, 1);
    result("hex_key", key);
    result("hex_unchanged", byte);
    step(5);
    key = field_hex_byte(w, 6, 10, &byte, 0, 1);
    result("hex_new", byte);
    step(6);
    byte = 0x05;
    key = field_hex_byte(w, 6, 20, &byte, 0, 0);
    result("hex_small_kept", byte);
    step(7);
    strcpy(text, "123456789012345");
    // The 1 before the range means show only: the field is drawn and the call returns without
    // reading a key. 15 digits fit neither width, so stars appear.
    field_int(w, 8, 10, text, 8, 1, 0, 99, 0);
    field_int(w, 8, 30, text, 11, 1, 0, 99, 0);
    int value = -42;
    field_int_value(w, 9, 10, &value, 6, 1, -100, 100, 0);
    result("value_show_only", value);
    step(8);
    unsigned char ch = 'a';
    key = field_char(w, 10, 10, &ch, 0, 1);
    result("char", ch);
    unsigned char ctl = 1;
    // A control character has no shape of its own and is shown as '*'.
    field_char(w, 10, 12, &ctl, 1, 0);
    step(9);
    value = 3;
    key = field_int_value(w, 11, 10, &value, 3, 0, -50, 50, 0);
    result("value", value);
    step(10);
}

int main(int argc, char** argv)
{
    // Both early returns come before win_init, so the terminal has not been touched yet.
    if (argc < 3) return 2;
    out = fopen(argv[2], "w");
    if (out == nullptr) return 2;
    std::string mode = argv[1];
    // Sets up cur_win, which every scenario and step() use.
    win_init();
    if (mode == "fields") colour_init(COLOR_WHITE, COLOR_BLACK);
    if (mode == "stack") stack_mode();
    else if (mode == "attrs") attr_mode();
    else if (mode == "keys") key_mode();
    else if (mode == "clock") clock_mode();
    else if (mode == "fields") field_mode();
    // Written last: the test takes it as the sign that all other results are there. An unknown
    // mode writes only this line.
    result("done", 1);
    // Stays on screen until the test has looked (at most about a minute).
    for (int i = 0; i < 3000 && wgetch(cur_win) != 'q'; ++i) napms(20);
    win_end();
    fclose(out);
    return 0;
}
