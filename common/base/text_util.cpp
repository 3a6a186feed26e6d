// Bounded text helpers: every copy is limited by the destination's size.
#include "text_util.h"

#include <cstdio>
#include <cstring>

char* copy_bounded(char* dst, const char* src, size_t size)
{
    if (!dst || size == 0)
        return dst;
    if (!src)
        src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

char* append_bounded(char* dst, const char* src, size_t size)
{
    if (!dst || size == 0 || !src)
        return dst;
    size_t have = strnlen(dst, size);
    if (have >= size - 1)
        return dst;
    size_t n = strnlen(src, size - 1 - have);
    memcpy(dst + have, src, n);
    dst[have + n] = '\0';
    return dst;
}

void hex_dump(const void* bytes, int n)
{
    if (!bytes || n < 1)
        return;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (int i = 0; i < n; ++i) {
        printf("%02x ", p[i]);
        if ((i + 1) % 16 == 0)
            putchar('\n');
    }
    fflush(stdout);
}

namespace {

const char* skip_blanks(const char* text)
{
    while (*text == ' ')
        ++text;
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Optional leading blanks, an optional sign where allowed, then only
// characters that pass `digit` up to the end; blanks only is no number.
int is_number(const char* text, bool sign, bool (*digit)(char))
{
    if (!text)
        return 0;
    const char* p = skip_blanks(text);
    if (*p == '\0')
        return 0;
    if (sign && (*p == '+' || *p == '-'))
        ++p;
    for (; *p; ++p)
        if (!digit(*p))
            return 0;
    return 1;
}

}  // namespace

int is_decimal(const char* text) { return is_number(text, true, is_digit); }

int is_hex(const char* text) { return is_number(text, false, is_hex_digit); }

// Works on the line in place instead of a fixed-size copy, so a line of
// any length is split without overrun.
void strip_trailing(char* text, char ch)
{
    if (!text || ch == '\0')
        return;
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ch)
        text[--n] = '\0';
}

void trim_trailing(char* text)
{
    if (!text)
        return;
    size_t n = strlen(text);
    // Blanks and control characters go; bytes from 0x80 up stay, they may be
    // part of a non-ASCII name.
    while (n > 0) {
        unsigned char c = static_cast<unsigned char>(text[n - 1]);
        if (c > ' ' && c != 0x7f)
            break;
        text[--n] = '\0';
    }
}

int split_path(char* dir, size_t dir_size, char* file, size_t file_size, const char* path)
{
    if (dir && dir_size > 0)
        dir[0] = '\0';
    if (file && file_size > 0)
        file[0] = '\0';
    if (!path)
        path = "";
    const char* slash = strrchr(path, '/');
    size_t dir_len = slash ? static_cast<size_t>(slash - path) : 0;
    const char* name = slash ? slash + 1 : path;
    if (!dir || dir_len >= dir_size)
        return -1;
    if (!file || strlen(name) >= file_size)
        return -2;
    memcpy(dir, path, dir_len);
    dir[dir_len] = '\0';
    memcpy(file, name, strlen(name) + 1);
    return static_cast<int>(dir_len);
}

void text_escaped(char* out, size_t size, const char* text)
{
    if (!out || size == 0) return;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        char one[5];
        text_escape_byte(*p, one);
        size_t len = strlen(one);
        if (n + len >= size) break;  // never half an escape
        memcpy(out + n, one, len);
        n += len;
    }
    out[n] = '\0';
}

