/*
 * Sets up a link's state and hands out its counters with a reset; after a failed job, resync drops
 * leftover counts before they reach the next job's figures.
 */
#include "as511_session.h"

void as511_session_init(as511_session* s, as511_line line, as511_clock clock)
{
    s->line = line;
    as511_cache_init(&s->cache, clock);
    s->counters = {};
    as511_frame_start(&s->frame);
    s->resync = false;
}

as511_counters as511_counters_take(as511_session* s)
{
    const as511_counters taken = s->counters;
    s->counters = {};
    return taken;
}

void as511_session_resync(as511_session* s)
{
    if (s->resync) as511_counters_take(s);
    s->resync = false;
}
