#include "serial_jobs.h"

#include "access_map.h"
#include "job_blocks.h"
#include "log.h"
#include "rc_reader.h"
#include "serial_port.h"
#include "server_skeleton.h"
#include "server_state.h"
#include "server_stats.h"

bool serial_resync = false;

namespace {

const serial_link* link_in_use = nullptr;
job_claim running{-1, 0};
bool lost = false;

auftr_block* block_at(int i) { return &shm_base->blocks[i]; }

bool begin_job(int i, int mode, int8_t denied)
{
    auftr_block* b = block_at(i);
    restart_release_timer(b);
    shm_store(b->aktiv, 1);
    if (link_in_use->check(i) != 0) return false;
    if (access_allowed(&server_access, shm_load(b->db_nr), mode) != 1) {
        refuse_job(i, denied);
        return false;
    }
    const int prepared = link_in_use->prepare ? link_in_use->prepare(i) : 0;
    if (prepared != 0) {
        if (!lost) refuse_job(i, static_cast<int8_t>(prepared));
        return false;
    }
    return !lost;
}

bool slot_clean(int i)
{
    const job_result& r = own_blocks[i].result;
    return r.status == 0 && r.kstatus == 0;
}

void run_fetch(int i)
{
    auftr_block* b = block_at(i);
    if (!begin_job(i, 'r', RET_NO_READ_RIGHT)) return;
    const int32_t count = shm_load(b->count);
    const int r = link_in_use->fetch(i);
    if (lost) return;
    b->status = own_blocks[i].result.status;
    b->kstatus = own_blocks[i].result.kstatus;
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    shm_store(b->saccess, 1);
    job_copy_to_segment(i, count);
    shm_store(b->saccess, 0);
    job_put_retval(i, static_cast<int8_t>(slot_clean(i) ? RET_FETCH_DONE : r));
    shm_store(b->command, CMD_IDLE);
}

void run_write(int i)
{
    auftr_block* b = block_at(i);
    if (!begin_job(i, 'w', RET_NO_WRITE_RIGHT)) return;
    const int32_t count = shm_load(b->count);
    shm_store(b->saccess, 1);
    job_copy_to_mirror(i, count);
    shm_store(b->saccess, 0);
    const int r = link_in_use->write(i);
    if (lost) return;
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    const bool clean = b->status == 0 && b->kstatus == 0;
    job_put_retval(i, static_cast<int8_t>(clean ? RET_WRITE_DONE : r));
    shm_store(b->command, CMD_IDLE);
}

void run_poll(int i)
{
    auftr_block* b = block_at(i);
    shm_store(b->aktiv, 1);
    if (link_in_use->check(i) != 0) return;
    if (access_allowed(&server_access, shm_load(b->db_nr), 'r') != 1) {
        refuse_job(i, RET_NO_READ_RIGHT);
        return;
    }
    const int prepared = link_in_use->prepare ? link_in_use->prepare(i) : 0;
    if (prepared != 0) {
        if (lost) return;
        b->status = 0x80;
        b->kstatus = 0;
        rollover_totals(b);
        job_put_retval(i, static_cast<int8_t>(prepared));
        shm_store(b->aktiv, 0);
        shm_store(b->command, CMD_IDLE);
        restart_release_timer(b);
        return;
    }
    if (lost) return;
    const int32_t count = shm_load(b->count);
    const int r = link_in_use->fetch(i);
    if (lost) return;
    rollover_totals(b);
    shm_store(b->aktiv, 0);
    job_result& slot = own_blocks[i].result;
    slot.result = static_cast<int8_t>(slot_clean(i) && r >= 0 ? RET_POLL_DONE : r);
    own_blocks[i].pending = 1;
    // A result the client has not taken yet stays; the delivery hands this one over later.
    if (shm_load(b->retval) != 0 || shm_load(b->caccess) != 0) return;
    shm_store(b->saccess, 1);
    job_copy_to_segment(i, count);
    b->status = slot.status;
    b->kstatus = slot.kstatus;
    own_blocks[i].pending = 0;
    shm_store(b->saccess, 0);
    job_put_retval(i, slot.result);
    restart_release_timer(b);
}

void run_job(int i)
{
    running = job_claim_block(i);
    lost = false;
    switch (shm_load(block_at(i)->command)) {
    case CMD_FETCH:
    case CMD_PRIO_FETCH: run_fetch(i); break;
    case CMD_WRITE:
    case CMD_PRIO_WRITE: run_write(i); break;
    case CMD_POLL: run_poll(i); break;
    case CMD_CLOSE: close_block(i); break;
    default: break;  // 4 and 99: the block waits
    }
    running = job_claim{-1, 0};
}

}  // namespace

void serial_jobs_use(const serial_link* link) { link_in_use = link; }

bool serial_job_lost() { return lost; }

bool serial_serve_mailbox()
{
    if (shm_base == nullptr) return true;
    if (running.block < 0) {
        mailbox_service();
        return true;
    }
    if (!lost && !serve_mailbox_in_job(running)) {
        lost = true;
        serial_resync = true;
    }
    return !lost;
}

void serial_reset_before_rc() { access_reset(&server_access); }

void serial_link_startup()
{
    log_printf('T', " [10] initializing  port %s\n", rc_port);
    stats_has_line();
    if (link_in_use->open_line() != 0) server_exit("[11] error on initializing the communication port");
    log_printf('T', " [12] connecting via Port %s\n", rc_port);
    log_printf('T', " [13] cleaning the line ....\n");
    link_in_use->resync();
    serial_resync = false;
    if (link_in_use->after_clean) link_in_use->after_clean();
}

void serial_before_pass()
{
    if (serial_resync) link_in_use->resync();
    serial_resync = false;
}

void serial_job_pass() { one_job_pass(run_job); }

void serial_in_exit()
{
    if (serial_is_open()) serial_close();
}

serial_job serial_read_job(int i)
{
    const auftr_block* b = &shm_base->blocks[i];
    return {shm_load(b->block_typ), shm_load(b->db_nr), shm_load(b->start), shm_load(b->count),
            shm_load(b->km_byte), shm_load(b->km_bit), shm_load(b->rcpu)};
}

