// The job loop of the serial servers: one job per pass, run by the link
// functions of the server's protocol. Knows nothing of any protocol.
#pragma once

#include <cstdint>

#include "job_blocks.h"
#include "job_runner.h"

struct serial_link {
    const char* name;          // for the start-up lines
    int (*open_line)();        // 0, or -1: the start ends with [11]
    void (*resync)();          // cleans the line
    void (*after_clean)();     // after the first cleaning at start-up; may be null
    // Before a data job (after the access check): 0, or the code to refuse
    // the job with; may be null.
    int (*prepare)(const job_record& j) = nullptr;
    // Fill the mirror (fetch) / send it (write), with the line's status and
    // kstatus in the slot; 0 or a negative code.
    int (*fetch)(const job_record& j, job_result& slot);
    int (*write)(const job_record& j, job_result& slot);
};

void serial_jobs_use(const serial_link* link);

// Set after an exchange left the line in doubt; the next pass or job cleans it.
extern bool serial_resync;
// The running job's block was released by its client in the middle.
bool serial_job_lost();
// Serves the mailbox; inside a job through the job's claim. false once the
// running job's block was released: the job must stop.
bool serial_serve_mailbox();

// Before the rc-file is read: no access rules yet.
void serial_reset_before_rc();
// Steps [10] to [13]: open and clean the line; fatal errors end the server.
void serial_link_startup();
// Main-loop hook: a pending resynchronisation before the pass.
void serial_before_pass();
// do_next_jobserial.
void serial_job_pass();
// The line's settings go back when the server ends.
void serial_in_exit();
