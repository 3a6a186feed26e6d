// Per-DB read and write permissions built by RESTRICTED_ACCESS and ACCESS.
// DB n is bit (n mod 8) of byte n / 8; a set bit grants the access.
#pragma once

#include <cstdint>

inline constexpr int32_t access_max_db = 61000;
inline constexpr int access_open_bytes = 7625;  // bytes that cover DB 0..60999

struct access_map {
    int32_t max_db;
    uint8_t read[61000];
    uint8_t write[61000];
};

// Everything from DB 0 to 60999 allowed both ways.
void access_reset(access_map* map);
// Nothing from DB 0 to 60999 allowed.
void access_restrict(access_map* map);
// mode 'r', 'w' or 'x' (both). 0, -1 DB out of range (reported on stdout), -2 bad mode.
int access_grant(access_map* map, long db, int mode);
// 1 allowed, 0 denied, -1 DB out of range, -2 bad mode ('r' or 'w' only).
int access_allowed(const access_map* map, int db, int mode);
