// Field editors with an error line. Every editor returns the key that
// ended the edit (0 with show_only).
#pragma once

#include <curses.h>

// Row of the window where field_message writes; -1 is the window's last row.
extern int field_message_row;

// "MASK-ERROR : " + text on the message row; waits for a key (wait != 0)
// or 2 seconds, then blanks columns 0..78 of the row.
void field_message(WINDOW* win, const char* text, int wait);

// One character (below 32 shown as '*'); a key 32..255 replaces it.
int field_char(WINDOW* win, int row, int col, unsigned char* ch, int show_only, int highlight);

// Edits text as a field of len characters; text must hold len + 1 bytes.
// trim != 0 removes trailing blanks from the result.
int field_text(WINDOW* win, int row, int col, char* text, int len, int show_only, int trim,
               int highlight);

// Integer field over the text (a C string in a buffer of at least len + 1
// bytes; a text too long for the field shows as '*'); re-edits until the
// text is an integer in min..max.
int field_int(WINDOW* win, int row, int col, char* text, int len, int show_only, long min,
              long max, int highlight);
// The check field_int makes of an edited text, apart from the terminal:
// the message it shows, or nullptr for an integer in min..max (then in
// *value).
const char* field_int_refusal(const char* text, long min, long max, long long* value);
int field_int_value(WINDOW* win, int row, int col, int* value, int len, int show_only, long min,
                    long max, int highlight);

// The two characters of text as a hexadecimal byte (a leading blank reads
// as 0); false when they are not both hex digits.
bool field_hex_digits(const char* text, unsigned char* byte);
// Two hexadecimal digits; re-edits until both are hex digits.
int field_hex_byte(WINDOW* win, int row, int col, unsigned char* byte, int show_only,
                   int highlight);
