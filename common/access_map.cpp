// The access map: one read and one write bit per DB number.
#include "access_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "rc_reader.h"
#include "text_util.h"

void access_reset(access_map* map)
{
    map->max_db = access_max_db;
    std::memset(map->read, 0, sizeof map->read);
    std::memset(map->write, 0, sizeof map->write);
    std::memset(map->read, 0xFF, access_open_bytes);
    std::memset(map->write, 0xFF, access_open_bytes);
}

void access_restrict(access_map* map)
{
    std::memset(map->read, 0, access_open_bytes);
    std::memset(map->write, 0, access_open_bytes);
}

// The bitmaps hold bits up to 8 * 61000 - 1; max_db never goes past them.
static bool in_range(const access_map* map, long db)
{
    long top = map->max_db;
    if (top < 0 || top >= 8L * static_cast<long>(sizeof map->read)) top = access_max_db;
    return db >= 0 && db <= top;
}

static int grant_one(access_map* map, long db, int mode)
{
    if (!in_range(map, db)) {
        std::printf("xxxxxxxx ausserhalb bereich:");
        std::printf(" db-nr = %li, max (bytes) = %i, max_nr = %i\n", db, map->max_db / 8, map->max_db);
        std::fflush(stdout);
        return -1;
    }
    uint8_t bit = static_cast<uint8_t>(1u << (db % 8));
    switch (mode) {
    case 'r': map->read[db / 8] |= bit; return 0;
    case 'w': map->write[db / 8] |= bit; return 0;
    case 'x':
        map->read[db / 8] |= bit;
        map->write[db / 8] |= bit;
        return 0;
    default: return -2;
    }
}

int access_grant(access_map* map, int db, int mode)
{
    return grant_one(map, db, mode);
}

int access_allowed(const access_map* map, int db, int mode)
{
    if (!in_range(map, db)) return -1;
    uint8_t bit = static_cast<uint8_t>(1u << (db % 8));
    if (mode == 'r') return (map->read[db / 8] & bit) ? 1 : 0;
    if (mode == 'w') return (map->write[db / 8] & bit) ? 1 : 0;
    return -2;
}

// A range is granted number by number, but the parts beyond the map are
// reported once each instead of once per number, so a huge range cannot
// stall the start-up.
static void grant_range(access_map* map, long n, long m, int mode)
{
    if (n > m) return;
    if (n < 0) {
        grant_one(map, n, mode);
        n = 0;
    }
    long top = access_max_db;
    for (long db = n; db <= m && db <= top; ++db) grant_one(map, db, mode);
    if (m > top) grant_one(map, n > top ? n : top + 1, mode);
}

int access_line(const char* line, access_map* map)
{
    char tok[rc_max_tokens][rc_token_width];
    int count = split_tokens(line ? line : "", rc_separators, &tok[0][0], rc_max_tokens, rc_token_width);
    if (count < 0) count = 0;

    const char* kind = count > 1 ? tok[1] : "";
    int mode = 0;
    if (std::strcmp(kind, "R") == 0)
        mode = 'r';
    else if (std::strcmp(kind, "W") == 0)
        mode = 'w';
    else if (std::strcmp(kind, "RW") == 0)
        mode = 'x';
    else
        return rc_error(line, kind, "invalid indentifier:", "R,W,RW expected");

    const char* area = count > 2 ? tok[2] : "";
    if (std::strcmp(area, "DB") != 0) return rc_error(line, area, "invalid identifier", "only DB allowed");

    int i = 3;
    while (i < count) {
        if (!is_decimal(tok[i])) {
            if (std::strcmp(tok[i], "#") == 0) break;
            return rc_error(line, "invalid number", nullptr, tok[i]);
        }
        long n = std::strtol(tok[i], nullptr, 10);
        if (i + 2 < count && std::strcmp(tok[i + 1], "-") == 0 && is_decimal(tok[i + 2])) {
            grant_range(map, n, std::strtol(tok[i + 2], nullptr, 10), mode);
            i += 3;
        } else {
            grant_one(map, n, mode);
            i += 1;
        }
    }
    if (Debuglevel > 0) rc_echo("ACCESS line", "", "evaluated");
    return 0;
}
