// Starts due polls and hands results waiting in the mirror to the clients,
// never over a result the client has not taken yet.
#include "job_blocks.h"
#include "segment_wake.h"
#include "server_profile.h"
#include "server_state.h"

namespace {

void start_due_poll(int i, auftr_block* b)
{
    if (shm_load(b->command) != CMD_POLL || shm_load(b->aktiv) != 0 || own_blocks[i].pending != 0) return;
    if (seg_timer_running(&b->poll_timer)) return;
    shm_store(b->aktiv, 2);
    timer_set(&b->poll_timer, shm_load(b->poll_time));
}

void deliver(int i, auftr_block* b)
{
    if (own_blocks[i].pending != 1 || shm_load(b->caccess) != 0 || shm_load(b->retval) != 0) return;
    const job_result r = own_blocks[i].result;
    // count is the client's; read it once so the check and the copy agree.
    const int32_t count = shm_load(b->count);
    const bool fits = job_span_ok(i, 0, count);

    {
        buffer_claim held(b);
        if (fits && (r.result >= 0 || job_rules_in_force.delivery_copies_errors)) job_copy_to_segment(i, count);
        shm_store(b->status, r.status);
        shm_store(b->kstatus, r.kstatus);
        own_blocks[i].pending = 0;
        job_put_retval(i, fits ? r.result : RET_BUFFER_TOO_SMALL);
    }
    restart_release_timer(i);
    signal_block(b);
    if (job_rules_in_force.after_delivery != nullptr) job_rules_in_force.after_delivery(i);
}

}  // namespace

void poll_and_delivery()
{
    if (shm_base == nullptr) return;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        auftr_block* b = &shm_base->blocks[i];
        start_due_poll(i, b);
        deliver(i, b);
    }
}
