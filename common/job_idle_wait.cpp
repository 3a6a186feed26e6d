#include "job_idle_wait.h"

#include <cstring>

#include "job_blocks.h"
#include "segment_wake.h"
#include "server_state.h"

namespace {

bool client_has_running_release(int expired)
{
    const int32_t pid = shm_load(shm_base->blocks[expired].pid);
    for (int j = 0; j < shm_auftr_blocks_anz; ++j) {
        auftr_block& b = shm_base->blocks[j];
        if (j != expired && shm_load(b.command) != CMD_FREE && shm_load(b.pid) == pid && b.release_time != -1 &&
            seg_timer_running(&b.release_timer))
            return true;
    }
    return false;
}

}  // namespace

int64_t job_idle_wait_us(int64_t unrung_us)
{
    if (!shm_base || !fast_wake_enabled() || unrung_us >= ring_idle_look_us) return unrung_us;
    const shm_header& h = shm_base->hdr;
    if (shm_load(h.request_pid) != 0 || shm_load(h.cf_pid) != 0 || shm_load(h.com) != 0) return unrung_us;
    int64_t wait_us = ring_idle_look_us;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        auftr_block& b = shm_base->blocks[i];
        const uint8_t command = shm_load(b.command);
        if (command == CMD_FREE) continue;
        if (command != CMD_IDLE || !block_client_rings(b) || own_blocks[i].pending) return unrung_us;
        if (b.release_time == -1) continue;
        if (!seg_timer_running(&b.release_timer)) {
            // Its client's blocks go one per pass once none of them runs.
            if (!client_has_running_release(i)) return unrung_us;
            continue;
        }
        tick_timer t;
        std::memcpy(&t, &b.release_timer, sizeof t);
        const int64_t left = timer_us_left(&t);
        if (left < wait_us) wait_us = left;
    }
    return wait_us < unrung_us ? unrung_us : wait_us;
}
