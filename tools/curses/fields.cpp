/*
 * Draws and edits single fields in a curses window and checks what was typed into them. field_text
 * holds the editing loop; the integer and hex editors wrap it with their own buffer and call it
 * again after field_message has shown why a text was refused. Keys arrive through key_wait, and
 * the key that ended the edit goes back to the caller, who decides what it means. With show_only a
 * field is drawn, no key is read and the caller's value stays as it was.
 */
#include "fields.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "colour_scheme.h"
#include "key_reader.h"

int field_message_row = -1;

static int message_row(WINDOW* win)
{
    return field_message_row >= 0 ? field_message_row : getmaxy(win) - 1;
}

void field_message(WINDOW* win, const char* text, int wait)
{
    if (win == nullptr) return;
    int row = message_row(win);
    std::string line = std::string("MASK-ERROR : ") + (text ? text : "");
    win_print_at(win, row, 0, line.c_str(), colour_message_pair);
    wrefresh(win);
    if (wait)
        key_wait(win);
    else
        sleep(2);
    for (int c = 0; c <= 78; ++c) {
        win_print_at(win, row, c, " ", colour_default_pair);
        wrefresh(win);
    }
}

static void show_text(WINDOW* win, int row, int col, const std::string& text, int highlight)
{
    if (highlight) wattron(win, colour_field_highlight);
    mvwaddnstr(win, row, col, text.c_str(), static_cast<int>(text.size()));
    if (highlight) wattroff(win, colour_field_highlight);
}

int field_char(WINDOW* win, int row, int col, unsigned char* ch, int show_only, int highlight)
{
    // Reads *ch through the reference, so the second call shows the replaced character.
    auto show = [&] {
        chtype c = *ch < 32 ? '*' : *ch;
        if (highlight) wattron(win, colour_field_highlight);
        mvwaddch(win, row, col, c);
        if (highlight) wattroff(win, colour_field_highlight);
    };
    show();
    if (show_only) return 0;
    wmove(win, row, col);
    int key = key_wait(win);
    // Curses codes for special keys lie above 255 and ERR is negative, so this range lets through
    // just printable and 8-bit characters.
    if (key >= 32 && key <= 255) {
        *ch = static_cast<unsigned char>(key);
        show();
    }
    return key;
}

int field_text(WINDOW* win, int row, int col, char* text, int len, int show_only, int trim,
               int highlight)
{
    if (len <= 0) return 0;
    // strnlen stops at len, and the blanks then fill the field: "AB" with len 5 is edited as "AB
    // ". From here on work keeps exactly len characters, so each cursor position has one to
    // overwrite or delete.
    std::string work(text, strnlen(text, len));
    work.resize(len, ' ');
    show_text(win, row, col, work, highlight);
    if (show_only) return 0;

    int p = 0;
    bool insert = false;
    int key;
    for (;;) {
        wmove(win, row, col + p);
        key = key_wait(win);
        if (key >= 32 && key <= 255) {
            if (insert) {
                // Inserting pushes the rest right and the resize drops what falls off the end: X
                // at position 1 of "ABCD" gives "AXBC".
                work.insert(work.begin() + p, static_cast<char>(key));
                work.resize(len);
            } else {
                work[p] = static_cast<char>(key);
            }
            show_text(win, row, col, work, highlight);
            // Filling the last column ends the edit, and the caller gets KEY_ENTER instead of the
            // character typed.
            if (p == len - 1) {
                key = KEY_ENTER;
                break;
            }
            ++p;
        } else if (key == KEY_LEFT) {
            // Moving left from the first column, or right from the last, leaves the field with
            // that arrow key as the result.
            if (p == 0) break;
            --p;
        } else if (key == KEY_RIGHT) {
            if (p == len - 1) break;
            ++p;
        } else if (key == KEY_DC) {
            work.erase(work.begin() + p);
            work.push_back(' ');
            show_text(win, row, col, work, highlight);
        } else if (key == KEY_IC) {
            insert = !insert;
        } else {
            break;
        }
    }
    // The text is stored whichever key ended the edit, ESC included; a caller that wants to
    // discard it must look at the returned key and keep the old text itself.
    memcpy(text, work.data(), len);
    text[len] = '\0';
    if (trim) {
        for (int i = len - 1; i >= 0 && text[i] == ' '; --i) text[i] = '\0';
    }
    show_text(win, row, col, work, 0);
    return key;
}

// Optional leading blanks, optional '-', then one or more digits.
static bool is_integer_text(const char* t)
{
    while (*t == ' ') ++t;
    if (*t == '-') ++t;
    if (!isdigit(static_cast<unsigned char>(*t))) return false;
    while (isdigit(static_cast<unsigned char>(*t))) ++t;
    // Blanks after the digits are refused, which is why field_int has field_text trim them. Blanks
    // in between fail too: typing 1 over the first blank of "   42" gives "1  42", not an integer.
    return *t == '\0';
}

const char* field_int_refusal(const char* text, long min, long max, long long* value)
{
    if (!is_integer_text(text)) return "NOT AN INTEGER NUMBER";
    errno = 0;
    // strtoll saturates when the digits overflow, so with bounds inside the long long range such a
    // text is still refused as too big or too small.
    long long v = strtoll(text, nullptr, 10);
    if (v < min) return "VALUE TOO SMALL";
    if (v > max) return "VALUE TOO BIG";
    *value = v;
    return nullptr;
}

static std::string right_aligned(const std::string& s, int len)
{
    if (static_cast<int>(s.size()) >= len) return s;
    return std::string(len - s.size(), ' ') + s;
}

int field_int(WINDOW* win, int row, int col, char* text, int len, int show_only, long min,
              long max, int highlight)
{
    if (len <= 0) return 0;
    // The whole text: one longer than the field must show as '*', not cut.
    std::string t(text);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    // Stars fail the integer check, so a value that does not fit, such as "123456" in a field of
    // 5, has to be typed anew before the edit can end.
    if (static_cast<int>(t.size()) > len || t.size() > 11)
        t.assign(len, '*');
    else
        t = right_aligned(t, len);

    std::string buf = t;
    buf.resize(len + 1, '\0');
    for (;;) {
        int key = field_text(win, row, col, buf.data(), len, show_only, 1, highlight);
        if (show_only) return 0;
        long long v = 0;
        // buf is kept between rounds, so the refused text comes back for correction.
        if (const char* refusal = field_int_refusal(buf.c_str(), min, max, &v)) {
            field_message(win, refusal, 0);
            continue;
        }
        // Printing the number again normalises it: "007" in a field of 5 becomes "    7". The
        // result is never longer than the accepted text, so shown has exactly len characters for
        // the copy below.
        std::string shown = right_aligned(std::to_string(v), len);
        memcpy(text, shown.data(), len);
        text[len] = '\0';
        show_text(win, row, col, shown, 0);
        return key;
    }
}

int field_int_value(WINDOW* win, int row, int col, int* value, int len, int show_only, long min,
                    long max, int highlight)
{
    if (len <= 0) return 0;
    // The value must come back as an int whatever range the caller allows.
    if (min < INT_MIN) min = INT_MIN;
    if (max > INT_MAX) max = INT_MAX;
    std::string buf = std::to_string(*value);
    // Room for the longest int, "-2147483648", even in a narrower field. Cutting 123456 to a field
    // of 5 here would hide from field_int that it is too long.
    buf.resize((len > 11 ? len : 11) + 1, '\0');
    int key = field_int(win, row, col, buf.data(), len, show_only, min, max, highlight);
    if (!show_only) *value = static_cast<int>(strtol(buf.c_str(), nullptr, 10));
    return key;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool field_hex_digits(const char* text, unsigned char* byte)
{
    // A leading blank is how "%2x" shows a byte below 16: it reads as 0.
    int hi = text[0] == ' ' ? 0 : hex_value(text[0]);
    // Returning before text[1] is read keeps an empty string from being read past its end.
    if (hi < 0) return false;
    // The second place must be a digit: " a" reads as 10 and "3f" as 3 * 16 + 15 = 63, but "a " is
    // refused.
    int lo = hex_value(text[1]);
    if (lo < 0) return false;
    *byte = static_cast<unsigned char>(hi * 16 + lo);
    return true;
}

int field_hex_byte(WINDOW* win, int row, int col, unsigned char* byte, int show_only,
                   int highlight)
{
    char buf[8];
    snprintf(buf, sizeof buf, "%2x", *byte);
    for (;;) {
        // No trimming, so buf holds two characters after each edit, as field_hex_digits expects.
        int key = field_text(win, row, col, buf, 2, show_only, 0, highlight);
        if (show_only) return 0;
        if (field_hex_digits(buf, byte)) return key;
        field_message(win, "NOT A HEX NUMBER", 1);
    }
}
