// The cached description of the PLC: CPU code, its addressing and the
// addresses and lengths of the blocks already asked for. It stays valid
// for 1 s after the last good system-parameter read or data exchange.
#pragma once

#include <cstdint>

#include "as511_address.h"
#include "as511_line.h"
#include "as511_telegrams.h"

inline constexpr int64_t AS511_CACHE_VALIDITY_MS = 1000;
inline constexpr int AS511_BLOCKS = 256;

enum class as511_area { db, dx };

struct as511_plc_cache {
    as511_clock clock;
    bool valid;  // system parameters read
    int cpu_code;
    as511_addressing addressing;
    as511_block_entry db[AS511_BLOCKS];
    as511_block_entry dx[AS511_BLOCKS];
    bool timer_running;
    int64_t restarted_ms;
};

void as511_cache_init(as511_plc_cache* c, as511_clock clock);
// Forgets the block lists and the system parameters.
void as511_cache_clear(as511_plc_cache* c);
// Clears the cache when its second has run out; true when it did.
bool as511_cache_expire(as511_plc_cache* c);
void as511_cache_restart(as511_plc_cache* c);
// Takes a CPU code from a good system-parameter read.
void as511_cache_take_cpu(as511_plc_cache* c, int cpu_code);
// The list entry of one block; null for a number outside 0..255.
as511_block_entry* as511_cache_block(as511_plc_cache* c, as511_area area, int number);
