// A client that uses none of its blocks for its release time loses them,
// one block per pass.
#include "job_blocks.h"
#include "log.h"
#include "server_state.h"

void release_timeout_check()
{
    if (shm_base == nullptr) return;
    // Moves on before any of the returns below, so a block that is kept never holds up the scan;
    // with 8 blocks, index 7 wraps to 0.
    release_scan = (release_scan >= shm_auftr_blocks_anz - 1) ? 0 : release_scan + 1;
    const int i = release_scan;
    auftr_block* b = &shm_base->blocks[i];
    // A release_time of -1 means no time-out: restart_release_timer never sets that block's timer,
    // so its state must not count as expiry.
    if (shm_load(b->command) == CMD_FREE || own_blocks[i].release_time == -1 || seg_timer_running(&b->release_timer))
        return;

    if (owner_keeps_blocks(i)) return;
    if (Debuglevel > 6) log_printf('T', "timeout-> FREIGABE Auftragsblock %i", i);
    release_block(i);
}

// One running timer on another open block of the same owner is enough to keep block i.
bool owner_keeps_blocks(int i)
{
    const int32_t owner = own_blocks[i].pid;
    for (int j = 0; j < shm_auftr_blocks_anz; ++j) {
        if (j == i) continue;
        auftr_block* o = &shm_base->blocks[j];
        if (shm_load(o->command) == CMD_FREE || own_blocks[j].pid != owner) continue;
        if (seg_timer_running(&o->release_timer)) return true;
    }
    return false;
}

// The period comes from own_blocks, so serve_open has to fill that in before calling.
void restart_release_timer(int i)
{
    if (i < 0 || i >= shm_auftr_blocks_anz || shm_base == nullptr) return;
    const int32_t seconds = own_blocks[i].release_time;
    // Widened before multiplying: 3000000 s gives 3000000000 ms, too large for 32 bits.
    if (seconds != -1) timer_set(&shm_base->blocks[i].release_timer, int64_t{seconds} * 1000);
}
