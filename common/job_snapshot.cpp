// The monitor's snapshot: a copy of the block a pass worked on, taken
// when the monitor asked for one.
#include "job_blocks.h"
#include "server_state.h"

void snapshot(int i)
{
    if (i < 0 || i >= shm_auftr_blocks_anz || shm_base == nullptr) return;
    if (shm_load(shm_base->snap.snap_nr) >= 0) return;
    shm_copy_block(shm_base->snap.snap_block, shm_base->blocks[i]);
    shm_store(shm_base->snap.snap_nr, i);
}
