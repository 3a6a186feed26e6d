/*
 * Keeps the PLC description and its validity timer in one struct. Taking a CPU code makes the
 * cache valid and starts the timer, a restart prolongs it, and expiry drops block lists and
 * validity together.
 */
#include "as511_plc_cache.h"

#include <cstring>

void as511_cache_init(as511_plc_cache* c, as511_clock clock)
{
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->clock = clock;
    as511_cache_clear(c);
}

void as511_cache_clear(as511_plc_cache* c)
{
    // Length 0 marks a block as not asked for, so its next use asks the PLC again.
    std::memset(c->db, 0, sizeof c->db);
    std::memset(c->dx, 0, sizeof c->dx);
    c->valid = false;
}

bool as511_cache_expire(as511_plc_cache* c)
{
    // A timer not yet started counts as run out, and so does an age of exactly 1000 ms.
    const bool run_out =
        !c->timer_running || as511_now(c->clock) - c->restarted_ms >= AS511_CACHE_VALIDITY_MS;
    if (run_out) as511_cache_clear(c);
    return run_out;
}

void as511_cache_restart(as511_plc_cache* c)
{
    c->timer_running = true;
    c->restarted_ms = as511_now(c->clock);
}

void as511_cache_take_cpu(as511_plc_cache* c, int cpu_code)
{
    c->cpu_code = cpu_code;
    c->addressing = as511_addressing_for_cpu(cpu_code);
    c->valid = true;
    as511_cache_restart(c);
}

as511_block_entry* as511_cache_block(as511_plc_cache* c, as511_area area, int number)
{
    if (number < 0 || number >= AS511_BLOCKS) return nullptr;
    return area == as511_area::db ? &c->db[number] : &c->dx[number];
}
