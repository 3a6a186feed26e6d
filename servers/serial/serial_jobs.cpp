#include "serial_jobs.h"

#include "access_map.h"
#include "job_blocks.h"
#include "log.h"
#include "rc_reader.h"
#include "serial_job_limits.h"
#include "serial_port.h"
#include "server_skeleton.h"
#include "server_state.h"
#include "server_stats.h"

bool serial_resync = false;

namespace {

const serial_link* link_in_use = nullptr;
job_claim running{-1, 0};
bool lost = false;

// A job ends clean when the line reported neither status nor kstatus; a
// poll besides needs the link's own code to be no failure.
job_end line_end(const job_record& j, const job_result& slot, int r, bool copy)
{
    if (lost) return job_end_released;
    const bool clean = slot.status == 0 && slot.kstatus == 0;
    const bool done = clean && (j.command != CMD_POLL || r >= 0);
    return {false, done, static_cast<int8_t>(r), slot.status, slot.kstatus, copy};
}

// RK 512 and AS511 take the same jobs.
int line_check(const job_record& j) { return serial_job_limits(j.db_nr, j.start, j.count); }

int line_prepare(const job_record& j) { return link_in_use->prepare ? link_in_use->prepare(j) : 0; }

// What the mirror holds goes to the client whether or not the line filled it.
job_end line_fetch(const job_record& j)
{
    job_result& slot = own_blocks[j.block].result;
    const int r = link_in_use->fetch(j, slot);
    return line_end(j, slot, r, true);
}

// A write's figures start from what the block shows.
job_end line_write(const job_record& j)
{
    const auftr_block* b = &shm_base->blocks[j.block];
    job_result slot{0, b->status, b->kstatus};
    const int r = link_in_use->write(j, slot);
    return line_end(j, slot, r, false);
}

bool line_lost() { return lost; }

const job_link_ops line_ops = {
    .check = line_check,
    .prepare = line_prepare,
    .fetch = line_fetch,
    .write = line_write,
    .rights = &server_access,
    .released = line_lost,
};

void run_job(int i)
{
    running = job_claim_block(i);
    lost = false;
    job_run(i, line_ops);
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
