// The access map: one read and one write bit per DB number.
#include "access_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>


void access_reset(access_map* map)
{
    map->max_db = access_max_db;
    std::memset(map->read, 0, sizeof map->read);
    std::memset(map->write, 0, sizeof map->write);
    // 7625 bytes hold 61000 bits, DB 0 to 60999; DB 61000 is in range too, but its bit stays clear
    // until it is granted.
    std::memset(map->read, 0xFF, access_open_bytes);
    std::memset(map->write, 0xFF, access_open_bytes);
}

void access_restrict(access_map* map)
{
    // A grant for a DB above 60999 survives this, as does max_db.
    std::memset(map->read, 0, access_open_bytes);
    std::memset(map->write, 0, access_open_bytes);
}

// The bitmaps hold bits up to 8 * 61000 - 1; max_db never goes past them.
static bool in_range(const access_map* map, long db)
{
    long top = map->max_db;
    // A negative max_db, or one of 488000 or more, falls back to 61000; the highest DB then
    // possible, 487999, lies in the last byte, 60999.
    if (top < 0 || top >= 8L * static_cast<long>(sizeof map->read)) top = access_max_db;
    return db >= 0 && db <= top;
}

int access_grant(access_map* map, long db, int mode)
{
    if (!in_range(map, db)) {
        std::printf("xxxxxxxx ausserhalb bereich:");
        std::printf(" db-nr = %li, max (bytes) = %i, max_nr = %i\n", db, map->max_db / 8, map->max_db);
        std::fflush(stdout);
        return -1;
    }
    // DB 10 gives byte 1 and mask 0x04.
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

int access_allowed(const access_map* map, int db, int mode)
{
    // The range is tested before the mode, so a bad DB with a bad mode gives -1.
    if (!in_range(map, db)) return -1;
    uint8_t bit = static_cast<uint8_t>(1u << (db % 8));
    if (mode == 'r') return (map->read[db / 8] & bit) ? 1 : 0;
    if (mode == 'w') return (map->write[db / 8] & bit) ? 1 : 0;
    return -2;
}
