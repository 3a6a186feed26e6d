// Column formats of the monitor's block rows and status characters.
#include <gtest/gtest.h>

#include <cstring>

#include "monitor_rows.h"

namespace {

// Baseline for the row tests: a free block with the non-zero values of its unused fields. Each
// test then sets only the fields it is about.
auftr_block fresh_block()
{
    auftr_block b;
    // Must come before the assignments, since b starts out uninitialised and memset would wipe
    // them.
    memset(&b, 0, sizeof b);
    b.command = CMD_FREE;
    b.km_byte = 255;
    b.km_bit = 255;
    b.ptr = -1;
    b.kstatus = 255;
    return b;
}

// The values sit on both sides of each limit: 20 and 23 next to 21 and 22, and 127 against 128,
// from where on the character is '_'.
TEST(MonitorRows, CommandCharacters)
{
    struct {
        int command;
        char shown;
    } cases[] = {{0, '-'},  {1, 'F'},   {21, 'F'},  {2, 'W'},   {22, 'W'}, {3, 'P'},
                 {4, '-'},  {5, '-'},   {20, '-'},  {23, '-'},  {90, '-'}, {127, '-'},
                 {128, '_'}, {156, '_'}, {255, '_'}};
    for (auto& c : cases)
        EXPECT_EQ(monitor_command_char(static_cast<uint8_t>(c.command)), c.shown) << c.command;
}

// From 1024 up the length is shown in units of 1024, so 65536 / 1024 gives " 64k", while 1023
// stays a plain number. Negative lengths appear as eight hex digits: -256 is ffffff00.
TEST(MonitorRows, LaengeFormats)
{
    struct {
        int32_t laenge;
        const char* shown;
    } cases[] = {{65536, " 64k"}, {0, "   0"},     {1023, "1023"},
                 {1024, "  1k"},  {-1, "ffffffff"}, {-256, "ffffff00"}};
    for (auto& c : cases) EXPECT_EQ(monitor_laenge_text(c.laenge), c.shown) << c.laenge;
}

TEST(MonitorRows, EveryColumnOfABlockRow)
{
    auftr_block b = fresh_block();
    b.command = CMD_PRIO_FETCH;
    b.retval = -23;
    b.saccess = 1;
    b.caccess = 1;
    b.aktiv = 2;
    b.cpu = 0xB;
    b.block_typ = 'X';
    b.db_nr = 60999;
    b.start = 12345;
    b.count = 300;
    b.km_byte = 255;
    b.km_bit = 15;
    b.rcpu = 15;
    b.ptr = 0x1230000;  // only the lowest 24 bits show
    b.laenge = 65536;
    b.status = 0x0C;
    b.pid = 123456;
    // With ptr 0x1230000 the low 24 bits are 0x230000, hence "230000". The cpu value 0xB and
    // status 0x0C are also shown in hex.
    std::string row = monitor_block_row(7, b);
    //                 0         1         2         3         4         5         6         7
    //                 01234567890123456789012345678901234567890123456789012345678901234567890123456789
    EXPECT_EQ(row,    "  7 21   -23 1  1  2  b X60999:12345   300 255. 15 15 230000  64k   0c 123456   ");
}

TEST(MonitorRows, FreeBlockAndForeignBlockType)
{
    auftr_block b = fresh_block();
    b.block_typ = 'Q';
    std::string row = monitor_block_row(63, b);
    EXPECT_EQ(row.substr(0, 12), " 63 -1     0");
    // Column 24 holds the block type, the X in the full row above. An unknown type such as Q
    // leaves it blank.
    EXPECT_EQ(row[24], ' ');
    EXPECT_EQ(row.substr(54, 6), "ffffff");
    EXPECT_EQ(row.substr(61, 4), "   0");
    EXPECT_EQ(row.substr(43, 7), "255.255");
}

TEST(MonitorRows, OversizedValuesStayInTheRow)
{
    auftr_block b = fresh_block();
    b.start = -2000000000;
    b.count = 2000000000;
    b.pid = -2000000000;
    b.laenge = -2000000000;
    std::string row = monitor_block_row(0, b);
    EXPECT_EQ(row.size(), 80u);
    // The pid still starts at column 71 although start and count are far too wide for their
    // columns. Nine columns remain up to 80, so the eleven characters of -2000000000 are cut to
    // "-20000000".
    EXPECT_EQ(row.substr(71), "-20000000");
}

}  // namespace
