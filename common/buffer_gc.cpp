// Garbage collection of the data area: compacts every open buffer in block
// order. Open means the server's own record says so; the segment's ptr and
// laenge may have been scribbled over by a client.
#include <cstdio>
#include <cstring>
#include <optional>

#include "buffer_alloc.h"
#include "job_blocks.h"
#include "log.h"
#include "server_state.h"

int64_t gc_wait_limit_ms = 20000;

namespace {

bool is_open(int i) { return own_blocks[i].ptr >= 0 && own_blocks[i].len > 0; }

bool any_client_claim()
{
    for (int i = 0; i < shm_auftr_blocks_anz; ++i)
        if (is_open(i) && shm_load(shm_base->blocks[i].caccess) != 0) return true;
    return false;
}

void wait_for_clients()
{
    tick_timer limit{};
    timer_set(&limit, gc_wait_limit_ms);
    while (any_client_claim() && timer_read(&limit) >= 1) sleep_ms(10);
}

void collect()
{
    if (Debuglevel > 6) puts("***** Garbage Collection");

    // Every open buffer is claimed from the first look to its last copy.
    std::optional<buffer_claim> claims[shm_auftr_blocks_anz];
    bool held = false;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        if (!is_open(i)) continue;
        claims[i].emplace(&shm_base->blocks[i]);
        if (shm_load(shm_base->blocks[i].caccess) != 0) held = true;
    }
    if (held) wait_for_clients();

    uint8_t* data = shm_base->shm_data;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i)
        if (is_open(i) && own_blocks[i].pending == 0) memcpy(shm_mirror + own_blocks[i].ptr, data + own_blocks[i].ptr, own_blocks[i].len);

    reset_free_list();

    int32_t offset = 0;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        if (!is_open(i)) continue;
        memcpy(data + offset, shm_mirror + own_blocks[i].ptr, own_blocks[i].len);
        own_blocks[i].ptr = offset;
        shm_base->blocks[i].ptr = offset;
        shm_base->blocks[i].laenge = own_blocks[i].len;
        offset += own_blocks[i].len;
    }

    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        if (!is_open(i)) continue;
        memcpy(shm_mirror + own_blocks[i].ptr, data + own_blocks[i].ptr, own_blocks[i].len);
        claims[i].reset();
    }

    free_list[0] = free_chunk{offset, shm_data_size - offset};
}

}  // namespace

int32_t alloc_buffer_gc(int32_t size)
{
    int32_t r = alloc_buffer(size);
    if (r != -2 || shm_base == nullptr || shm_mirror == nullptr) return r == -2 ? -1 : r;
    collect();
    r = alloc_buffer(size);
    return r == -2 ? -1 : r;
}
