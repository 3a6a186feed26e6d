// Best-fit allocator of the data area. The list is a fixed array kept in
// address order, so every operation is a bounded scan or shift.
#include "buffer_alloc.h"

#include <cstdio>

#include "log.h"

free_chunk free_list[shm_auftr_blocks_anz];

namespace {

constexpr int last_entry = shm_auftr_blocks_anz - 1;

bool in_use(const free_chunk& c) { return c.size > 0; }
int64_t chunk_end(const free_chunk& c) { return int64_t{c.addr} + c.size; }

// Closes the gap by shifting the entries behind p forward; the zeroed last slot keeps the tail
// empty, which free_total and the full-list test in free_buffer rely on.
void remove_entry(int p)
{
    for (int k = p; k < last_entry; ++k) free_list[k] = free_list[k + 1];
    free_list[last_entry] = free_chunk{0, 0};
}

void print_entries(bool with_last)
{
    for (int k = 0; k < 10; ++k)
        printf("Buffer[%i]: addr %i Size %i \n", k, free_list[k].addr, free_list[k].size);
    if (with_last)
        printf("Buffer[%i]: addr %i Size %i \n", last_entry, free_list[last_entry].addr,
               free_list[last_entry].size);
}

// A return that overlaps free space or leaves the data area would hand the
// same bytes to two blocks later; such a return is refused.
bool overlaps_free_space(int32_t addr, int32_t size)
{
    // 64 bits, because addr + size near the int32_t limit would wrap and slip past the range test.
    int64_t end = int64_t{addr} + size;
    if (end > shm_data_size) return true;
    for (const free_chunk& c : free_list) {
        if (!in_use(c)) break;
        // Half-open ranges: a return at 100 merely touches a free chunk covering 0 to 99 and
        // passes, while one at 99 is refused.
        if (addr < chunk_end(c) && c.addr < end) return true;
    }
    return false;
}

}  // namespace

int32_t buffer_size(int32_t) { return shm_buffer_size; }

void reset_free_list()
{
    for (free_chunk& c : free_list) c = free_chunk{0, 0};
    free_list[0] = free_chunk{0, shm_data_size};
}

int64_t free_total()
{
    int64_t sum = 0;
    for (const free_chunk& c : free_list) sum += c.size;
    return sum;
}

int32_t alloc_buffer(int32_t size)
{
    const bool dbg = Debuglevel > 6;
    if (dbg) {
        printf(" bufferbereich holen, size = %i\n", size);
        printf(" index 0 = %i\n", free_list[0].size);
    }
    if (size < 1) return -1;

    int hit = -1;
    for (int k = 0; k < shm_auftr_blocks_anz; ++k) {
        if (free_list[k].size < size) continue;
        // The strict comparison keeps the lowest address among equal sizes: with chunks of 300,
        // 100 and 100 and a request of 80, hit goes to 0, then 1, and stays there.
        if (hit < 0 || free_list[k].size < free_list[hit].size) hit = k;
    }
    if (dbg) printf(" treffer = %i\n", hit);

    if (hit >= 0) {
        int32_t addr = free_list[hit].addr;
        // The front of the chunk is handed out, so {0, 100} less 30 becomes {30, 70} and address
        // order holds without a shift.
        free_list[hit].addr += size;
        free_list[hit].size -= size;
        // An entry of size 0 would end the list early for scans that stop at in_use, hiding the
        // chunks behind it.
        if (free_list[hit].size == 0) remove_entry(hit);
        if (dbg) {
            printf(" gefunden addr , size = %i  %i\n", addr, size);
            print_entries(false);
        }
        return addr;
    }

    if (free_total() >= size) {
        if (dbg) puts("Anforderung Garbage Collection");
        return -2;
    }
    if (dbg) puts("gesamter freier Platz reicht nicht aus");
    return -1;
}

int free_buffer(int32_t addr, int32_t size)
{
    const bool dbg = Debuglevel > 6;
    if (dbg) printf("\nRueckgabe addr %i, size %i \n", addr, size);
    if (addr < 0) {
        if (dbg) puts("   ungueltige Adresse");
        return -1;
    }
    if (size < 1) {
        if (dbg) puts("   ungueltige Laenge");
        return -1;
    }
    if (overlaps_free_space(addr, size)) {
        if (dbg) puts("   ungueltige Adresse");
        return -1;
    }

    // p becomes the insertion point: the first entry that is unused or not below addr, capped at
    // last_entry to stay inside the array.
    int p = 0;
    if (in_use(free_list[0]) && free_list[0].addr < addr) {
        p = 1;
        while (p < last_entry && in_use(free_list[p]) && free_list[p].addr < addr) ++p;
    }

    // Joining the following chunk may close the gap to the one before as well, which the check
    // after this chain completes: returning 100 bytes at 100 between {0, 100} and {200, 100} gives
    // {100, 200}, then {0, 300}.
    if (in_use(free_list[p]) && free_list[p].addr == int64_t{addr} + size) {
        free_list[p].addr = addr;
        free_list[p].size += size;
        if (dbg)
            printf("Rueckgabe vor Block %i , neue Adr = %i, Laenge %i\n", p, free_list[p].addr,
                   free_list[p].size);
    } else if (p > 0 && chunk_end(free_list[p - 1]) == addr) {
        free_list[p - 1].size += size;
        if (dbg)
            printf("Rueckgabe hinter Block %i , neue Adr = %i, Laenge %i\n", p - 1,
                   free_list[p - 1].addr, free_list[p - 1].size);
    } else {
        // The shift below drops the last slot, so it must be empty; refusing here happens before
        // any entry has changed.
        if (in_use(free_list[last_entry]) || free_list[last_entry].addr != 0) {
            if (dbg) printf(" +++Einbau nicht moeglich, letztes element = %i\n", free_list[last_entry].addr);
            return -1;
        }
        for (int k = last_entry; k > p; --k) free_list[k] = free_list[k - 1];
        free_list[p] = free_chunk{addr, size};
        if (dbg)
            printf("Rueckgabe und neuer Block %i , neue Adr = %i, Laenge %i\n", p, addr, size);
    }

    if (p > 0 && in_use(free_list[p]) && chunk_end(free_list[p - 1]) == free_list[p].addr) {
        free_list[p - 1].size += free_list[p].size;
        remove_entry(p);
    }

    if (dbg) print_entries(true);
    return 0;
}
