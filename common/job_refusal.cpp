// Ending a job that fails the parameter or access check, the line-quality
// roll-over, and the monitor's snapshot.
#include "job_blocks.h"
#include "server_stats.h"
#include "segment_wake.h"
#include "server_state.h"

void rollover_totals(auftr_block* b)
{
    if (b->tot_send < b->count_base && b->tot_recv < b->count_base) return;
    b->old_send = b->tot_send;
    b->old_send_err = b->tot_send_err;
    b->old_recv = b->tot_recv;
    b->old_recv_err = b->tot_recv_err;
    b->tot_send = b->tot_send_err = b->tot_recv = b->tot_recv_err = 0;
}

void job_put_retval(int i, int8_t code)
{
    // The figures first: a client that sees the result sees them counted.
    stats_job_end(i, code);
    shm_store(shm_base->blocks[i].retval, code);
}

void refuse_job(int i, int8_t code)
{
    if (i < 0 || i >= shm_auftr_blocks_anz || shm_base == nullptr) return;
    auftr_block* b = &shm_base->blocks[i];
    // status and kstatus before retval: a client that sees retval sees both.
    shm_store(b->status, 128);
    shm_store(b->kstatus, 0);
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    job_put_retval(i, code);
    shm_store(b->command, CMD_IDLE);
    signal_block(b);
}

void snapshot(int i)
{
    if (i < 0 || i >= shm_auftr_blocks_anz || shm_base == nullptr) return;
    if (shm_load(shm_base->snap.snap_nr) >= 0) return;
    shm_copy_block(shm_base->snap.snap_block, shm_base->blocks[i]);
    shm_store(shm_base->snap.snap_nr, i);
}
