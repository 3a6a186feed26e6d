#include "job_idle_wait.h"

#include <cstring>

#include "job_blocks.h"
#include "segment_wake.h"
#include "server_state.h"

int64_t job_idle_wait_us(int64_t unrung_us)
{
    if (!shm_base || !fast_wake_enabled() || unrung_us >= ring_idle_look_us) return unrung_us;
    if (mailbox_held(shm_base->hdr)) return unrung_us;
    int64_t wait_us = ring_idle_look_us;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        auftr_block& b = shm_base->blocks[i];
        const uint8_t command = shm_load(b.command);
        if (command == CMD_FREE) continue;
        if (command != CMD_IDLE || !block_client_rings(b) || own_blocks[i].pending) return unrung_us;
        if (own_blocks[i].release_time == -1) continue;
        if (!seg_timer_running(&b.release_timer)) {
            // Its client's blocks go one per pass once none of them runs.
            if (!owner_keeps_blocks(i)) return unrung_us;
            continue;
        }
        tick_timer t;
        std::memcpy(&t, &b.release_timer, sizeof t);
        const int64_t left = timer_us_left(&t);
        if (left < wait_us) wait_us = left;
    }
    return wait_us < unrung_us ? unrung_us : wait_us;
}
