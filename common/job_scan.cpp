// The pass prologue and the job scan of the serial servers and the
// simulator: priority jobs first, but never twice in a row while others wait.
#include "job_blocks.h"
#include "job_idle_wait.h"
#include "log.h"
#include "segment_wake.h"
#include "server_profile.h"
#include "server_state.h"

namespace {

bool is_prio(const auftr_block* b)
{
    uint8_t c = shm_load(b->command);
    return c == CMD_PRIO_FETCH || c == CMD_PRIO_WRITE;
}

bool is_normal(const auftr_block* b)
{
    uint8_t c = shm_load(b->command);
    switch (c) {
    case CMD_FETCH:
    case CMD_WRITE:
    case CMD_CLOCK_RECORD:
    case CMD_CLOSE:
    case CMD_IGNORED:
        return true;
    case CMD_POLL:
        return shm_load(b->aktiv) == 2;
    default:
        return false;
    }
}

// First block from `from` on (wrapping) that matches; -1 for none.
int scan(int from, bool (*match)(const auftr_block*))
{
    for (int k = 0; k < shm_auftr_blocks_anz; ++k) {
        int i = (from + k) % shm_auftr_blocks_anz;
        if (match(&shm_base->blocks[i])) return i;
    }
    return -1;
}

// The doorbell as it stood before this pass looked at the blocks: a client
// that wrote a job since has moved it on, and then the pass does not wait.
uint32_t doorbell_seen = 0;

void idle_sleep()
{
    if (busy_pass) return;
    if (!fast_wake_enabled()) {
        sleep_ms(10);
        return;
    }
    shm_header& h = shm_base->hdr;
    wake_flag(h.server_waiting, true);
    const uint32_t bell = wake_load(h.doorbell);
    if (bell == doorbell_seen) {
        const int64_t us = job_rules_in_force.idle_waits_for_rings ? job_idle_wait_us(10000) : 10000;
        wake_wait(&h.doorbell, bell, static_cast<int32_t>(us / 1000));
    }
    wake_flag(h.server_waiting, false);
}

int idle()
{
    idle_sleep();
    next_job = (next_job >= shm_auftr_blocks_anz) ? 0 : next_job + 1;
    shm_store(shm_base->hdr.current_job, next_job);
    return -1;
}

// A block the client is still writing: found again in a later pass. The
// scan already stands behind it, so the blocks after it come first and a
// claimed block never costs another block its turn.
int claimed()
{
    idle_sleep();
    shm_store(shm_base->hdr.current_job, next_job);
    return -1;
}

// Commands 4 and 99 are taken (and shown in the snapshot) but ask for
// nothing in these servers, so such a pass counts as idle.
bool needs_no_action(uint8_t command)
{
    return command == CMD_CLOCK_RECORD || command == CMD_IGNORED;
}

}  // namespace

int select_job()
{
    if (shm_base == nullptr) return -1;
    int i = -1;
    bool skip_prio = prio_served;
    prio_served = false;
    if (!skip_prio) {
        i = scan(prio_next, is_prio);
        if (i >= 0) {
            prio_next = i + 1;
            prio_served = true;
        }
    }
    if (i < 0) {
        i = scan(next_job, is_normal);
        if (i >= 0) next_job = i + 1;
    }
    if (i < 0) return idle();
    if (shm_load(shm_base->blocks[i].caccess) != 0) return claimed();

    shm_store(shm_base->hdr.current_job, i);
    if (Debuglevel > 5) {
        if (job_rules_in_force.serial_scan_texts) {
            log_printf('T', "do_next_jobserial:Auftragsbearbeitung Nr= %d ", i);
            log_printf('S', "   Kommando Nr= %d ", shm_load(shm_base->blocks[i].command));
        } else {
            log_printf('T', "Sim:Auftragsbearbeitung Nr= %d ", i);
        }
    }
    return i;
}

void pass_prologue()
{
    if (shm_base == nullptr) return;
    if (fast_wake_enabled()) doorbell_seen = wake_load(shm_base->hdr.doorbell);
    if (static_cast<int8_t>(shm_load(shm_base->snap.shutdown_req)) > 0) shutdown_reason = 1;
    busy_pass = false;
    mailbox_service();
    release_timeout_check();
    poll_and_delivery();
}

void one_job_pass(void (*run_job)(int i))
{
    pass_prologue();
    int i = select_job();
    if (i < 0) return;
    const uint8_t command = shm_load(shm_base->blocks[i].command);
    run_job(i);
    return_unowned_block(i);
    signal_block(&shm_base->blocks[i]);
    snapshot(i);
    if (needs_no_action(command)) idle_sleep();
}
