/*
 * Moves cursor and top together so that top <= cursor < top + rows stays true, and formats the
 * STATE message. rows must be at least 1: with 0, cursor_down would put top past the cursor.
 */
#include "word_cursor.h"

#include <algorithm>
#include <cstdio>

void cursor_down(word_cursor& c, int count, int rows)
{
    if (c.cursor + 1 >= count) return;
    ++c.cursor;
    // With 10 rows, going from word 9 to word 10 sets top to 1.
    if (c.cursor >= c.top + rows) c.top = c.cursor - rows + 1;
}

void cursor_up(word_cursor& c)
{
    if (c.cursor <= 0) return;
    --c.cursor;
    if (c.cursor < c.top) c.top = c.cursor;
}

void cursor_page_down(word_cursor& c, int count, int rows)
{
    if (count <= 0) return;
    // Word 3 of 20 with 16 rows and top 0 goes to word 19 and top 16.
    c.cursor = std::min(c.cursor + rows, count - 1);
    c.top = std::min(c.top + rows, c.cursor);
}

void cursor_page_up(word_cursor& c, int rows)
{
    c.cursor = std::max(c.cursor - rows, 0);
    c.top = std::max(c.top - rows, 0);
}

void cursor_clamp(word_cursor& c, int count)
{
    if (c.cursor >= count || c.top > c.cursor) c = word_cursor{};
}

std::string state_message(long elapsed_ms, int words, long tick_ms)
{
    // 120 words in 40 ms give 3000.0 Words/s; 0 ms with a 10 ms tick gives 12000.0.
    long over = elapsed_ms > 0 ? elapsed_ms : std::max(tick_ms, 1L);
    double rate = static_cast<double>(words) * 1000.0 / static_cast<double>(over);
    char buf[96];
    std::snprintf(buf, sizeof buf, "STATE Responsetime %ld ms, Rate %.1f Words/s", elapsed_ms, rate);
    return buf;
}
