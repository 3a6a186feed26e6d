/*
 * Moves data words between a PLC block and the caller's buffer by a task that is begun once and
 * then stepped, one attempt at a time. An attempt goes from the system parameters through the
 * cached block entry to an address range and one memory exchange; failing at any of these points
 * counts the same. The four calls at the end build a task on the stack and run it to its result.
 * Tasks of one session share its cache and counters.
 */
#include "as511_words.h"

#include <cstring>

#include "as511_address.h"
#include "as511_chars.h"
#include "as511_exchange.h"

namespace {

void begin(as511_words_task* t, const as511_session* s, bool write, as511_area area, int block,
           int first, int count, int64_t limit_ms)
{
    *t = {};
    t->write = write;
    t->area = area;
    t->block = block;
    t->first = first;
    t->count = count;
    // Time runs from here, not from the first step, so a caller that delays stepping uses up the
    // limit.
    t->deadline_ms = as511_now(s->cache.clock) + limit_ms;
    t->result = -1;
}

// The block's entry, asking the PLC when its length is not known yet.
const as511_block_entry* block_entry(as511_session* s, const as511_words_task* t)
{
    as511_block_entry* entry = as511_cache_block(&s->cache, t->area, t->block);
    if (!entry) return nullptr;
    // A block the PLC reports with length 0 stays marked as not asked, so each attempt asks for it
    // again.
    if (entry->length == 0) {
        const uint8_t type = t->area == as511_area::db ? AS511_TYPE_DB : AS511_TYPE_DX;
        as511_block_entry asked{};
        // Received into a local, so a failed request leaves the cached entry as it was. The cast
        // loses nothing, as as511_cache_block has refused numbers outside 0..255.
        if (hole_bausteinparameter(s, type, uint8_t(t->block), &asked) < 0) return nullptr;
        *entry = asked;
    }
    return entry;
}

// One attempt: the result, or -1 when it failed.
int attempt(as511_session* s, const as511_words_task* t)
{
    // The call may return 0 with the cache still not valid, after an unusable answer; the
    // addressing must not be used then.
    if (read_system_parameters(s) < 0 || !s->cache.valid) return -1;
    const as511_block_entry* entry = block_entry(s, t);
    if (!entry || !as511_block_holds(entry->length, t->first, t->count)) return -1;
    const as511_addressing& a = s->cache.addressing;
    as511_memory_range range{};
    if (!as511_words_range(a, entry->address, t->first, t->count, &range)) return -1;
    const size_t bytes = size_t(t->count) * 2;

    if (t->write) {
        const int r = memory_write(s, range.start, t->src, bytes);
        if (r < 0) return -1;
        // Reached only after a good exchange, which prolongs the cached description; a failed one
        // does not.
        as511_cache_restart(&s->cache);
        return r;
    }
    // A local buffer, so that dest, with room for count * 2 bytes only, gets just those and stays
    // untouched when the attempt fails.
    uint8_t data[2 * AS511_FRAME_MAX];
    const int r = hole_von_agspeicher(s, range.start, range.stop, data, sizeof data);
    // r tells success but no length, so the range itself must cover the wanted bytes before they
    // are copied.
    if (r < 0 || as511_payload_bytes(a, range) < int64_t(bytes)) return -1;
    std::memcpy(t->dest, data, bytes);
    as511_cache_restart(&s->cache);
    return int(bytes);
}

}  // namespace

void as511_words_read_begin(as511_words_task* t, const as511_session* s, as511_area area,
                            int block, int first, int count, uint8_t* dest, int64_t limit_ms)
{
    begin(t, s, false, area, block, first, count, limit_ms);
    t->dest = dest;
}

void as511_words_write_begin(as511_words_task* t, const as511_session* s, as511_area area,
                             int block, int first, int count, const uint8_t* src,
                             int64_t limit_ms)
{
    begin(t, s, true, area, block, first, count, limit_ms);
    t->src = src;
}

bool as511_words_step(as511_session* s, as511_words_task* t)
{
    // Stepping a finished task again causes no exchange and changes no counter.
    if (t->finished) return false;
    ++t->attempts;
    if (t->write)
        ++s->counters.writes;
    else
        ++s->counters.reads;
    const int r = attempt(s, t);
    if (r >= 0) {
        t->result = r;
        t->finished = true;
        return false;
    }
    if (t->write)
        ++s->counters.write_failures;
    else
        ++s->counters.read_failures;
    // Tested only after a failure: even a limit of 0 allows one attempt, and one begun at 1.9 s of
    // a 2 s limit is not cut short.
    if (t->attempts >= AS511_WORD_ATTEMPTS || as511_now(s->cache.clock) >= t->deadline_ms) {
        t->result = -1;
        t->finished = true;
    }
    return !t->finished;
}

int as511_words_run(as511_session* s, as511_words_task* t)
{
    for (int i = 0; i < AS511_WORD_ATTEMPTS && as511_words_step(s, t); ++i) {
    }
    return t->result;
}

int read_db_words(as511_session* s, uint8_t* dest, int db, int first, int count)
{
    as511_words_task t;
    as511_words_read_begin(&t, s, as511_area::db, db, first, count, dest, AS511_DB_READ_LIMIT_MS);
    return as511_words_run(s, &t);
}

int read_dx_words(as511_session* s, uint8_t* dest, int dx, int first, int count, int limit_s)
{
    as511_words_task t;
    as511_words_read_begin(&t, s, as511_area::dx, dx, first, count, dest, int64_t(limit_s) * 1000);
    return as511_words_run(s, &t);
}

int write_db_words(as511_session* s, const uint8_t* src, int db, int first, int count,
                   int limit_s)
{
    as511_words_task t;
    as511_words_write_begin(&t, s, as511_area::db, db, first, count, src, int64_t(limit_s) * 1000);
    return as511_words_run(s, &t);
}

int write_dx_words(as511_session* s, const uint8_t* src, int dx, int first, int count,
                   int limit_s)
{
    as511_words_task t;
    as511_words_write_begin(&t, s, as511_area::dx, dx, first, count, src, int64_t(limit_s) * 1000);
    return as511_words_run(s, &t);
}
