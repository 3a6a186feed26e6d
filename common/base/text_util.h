// Small bounded text helpers shared by the framework.
#pragma once

#include <cstddef>
#include <string>

char* copy_bounded(char* dst, const char* src, size_t size);
// size counts the whole dst buffer, not the room left.
char* append_bounded(char* dst, const char* src, size_t size);
void hex_dump(const void* bytes, int n);
int is_decimal(const char* text);
int is_hex(const char* text);
void strip_trailing(char* text, char ch);
void trim_trailing(char* text);
// Returns the length of dir, or -1 if dir and -2 if file is too small; "/x" gives 0.
int split_path(char* dir, size_t dir_size, char* file, size_t file_size, const char* path);

// Outside text (rc-file and tag-file lines, names) for a terminal or a log:
// control bytes become \t, \n, \r or \xHH, a backslash stays one, bytes
// from 0x80 up stay (they may be part of a non-ASCII name). Cut to fit out.
void text_escaped(char* out, size_t size, const char* text);
// One byte's escaped form into buf (5 characters with the NUL). Inline,
// so that the tags library uses it without the base objects.
inline void text_escape_byte(unsigned char c, char* buf)
{
    const char* named = c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
    if (named) {
        buf[0] = named[0];
        buf[1] = named[1];
        buf[2] = '\0';
    } else if (c < 0x20 || c == 0x7f) {
        buf[0] = '\\';
        buf[1] = 'x';
        buf[2] = "0123456789abcdef"[c >> 4];
        buf[3] = "0123456789abcdef"[c & 15];
        buf[4] = '\0';
    } else {
        buf[0] = static_cast<char>(c);
        buf[1] = '\0';
    }
}
// Inline: the client library's objects must not need the C++ runtime.
inline std::string text_escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        char one[5];
        text_escape_byte(c, one);
        out += one;
    }
    return out;
}
