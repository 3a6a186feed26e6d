/*
 * Formats segment values into fixed screen columns, without touching the terminal. A block row
 * starts as 80 blanks; each cell is formatted on its own and laid over the row at its column, from
 * left to right, so a cell that is too wide is partly overwritten by the next one.
 */
#include "monitor_rows.h"

#include <cstdarg>
#include <cstdio>

char monitor_command_char(uint8_t command)
{
    // Codes from 128 up are negative as int8_t, which is how the block row prints them: 200 shows
    // there as -56.
    if (command >= 128) return '_';
    switch (command) {
    case CMD_FETCH:
    case CMD_PRIO_FETCH: return 'F';
    case CMD_WRITE:
    case CMD_PRIO_WRITE: return 'W';
    case CMD_POLL: return 'P';
    default: return '-';
    }
}

static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char* fmt, ...)
{
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    // A result longer than 63 characters is cut to fit buf.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string monitor_laenge_text(int32_t laenge)
{
    // The hex form of a negative value takes eight digits, -1 giving ffffffff.
    if (laenge < 0) return format("%4x", static_cast<unsigned>(laenge));
    // The division drops the remainder: 1023 is shown in full, 1024 as 1k and 5000 as 4k.
    if (laenge > 1023) return format("%3ik", laenge / 1024);
    return format("%4i", laenge);
}

void monitor_place(std::string& line, int col, const std::string& text)
{
    if (col < 0) return;
    size_t end = static_cast<size_t>(col) + text.size();
    if (line.size() < end) line.resize(end, ' ');
    line.replace(static_cast<size_t>(col), text.size(), text);
}

std::string monitor_block_row(int nr, const auftr_block& b)
{
    std::string line(monitor_width, ' ');
    // Other type bytes become a blank; a zero byte passed to %c would end the text early.
    char typ = (b.block_typ == 'D' || b.block_typ == 'X') ? b.block_typ : ' ';
    monitor_place(line, 1, format("%2i", nr));
    monitor_place(line, 4, format("%2i", static_cast<int8_t>(b.command)));
    monitor_place(line, 8, format("%4i", b.retval));
    monitor_place(line, 13, format("%1i", b.saccess));
    monitor_place(line, 16, format("%1i", b.caccess));
    monitor_place(line, 19, format("%1x", b.aktiv));
    monitor_place(line, 22, format("%1x", b.cpu));
    monitor_place(line, 24, format("%1c", typ));
    monitor_place(line, 25, format("%5i", b.db_nr));
    monitor_place(line, 30, format(":%5i", b.start));
    monitor_place(line, 37, format("%5i", b.count));
    monitor_place(line, 43, format("%3i.%3i", b.km_byte, b.km_bit));
    monitor_place(line, 51, format("%2i", b.rcpu));
    // Keeps the low six hex digits, the width of the column: 0x12345678 shows as 345678.
    monitor_place(line, 54, format("%6x", static_cast<unsigned>(b.ptr) & 0xFFFFFFu));
    monitor_place(line, 61, monitor_laenge_text(b.laenge));
    monitor_place(line, 68, format("%2.2x", b.status));
    monitor_place(line, 71, format("%6d", b.pid));
    // Values too wide for their columns must not wrap into the next row.
    line.resize(monitor_width);
    return line;
}
