// A minimal client for tests: opens job blocks through the header mailbox
// and issues jobs as the client library would, every wait bounded.
#pragma once

#include <cstdint>
#include <string>

#include "segment_layout.h"
#include "server_process.h"
#include "temp_dir.h"

struct job_spec {
    uint8_t command;
    char block_typ = 'D';
    uint16_t db_nr = 1;
    int32_t start = 0;
    int32_t count = 0;
    uint8_t rcpu = 0;
    int32_t poll_time = 0;
};

// Block number, or the negative com_ret (-1 no block, ...); -99 on time-out.
int mbox_open(shm_segment* s, int32_t pid, int32_t release_time = -1);
// com_ret of a release-all, -99 on time-out.
int mbox_release_all(shm_segment* s, int32_t pid, uint8_t ablck_nr);
// The mailbox words and the server's pid, to tell which side a failed request waited for.
std::string mailbox_words(shm_segment* s);

// Writes the job's parameters, clears retval, writes command last.
void issue_job(shm_segment* s, int i, const job_spec& j);
// Issues the job and waits until it has ended (retval set, command back to 0).
// Returns retval, or 99 on time-out.
int run_job(shm_segment* s, int i, const job_spec& j, int timeout_ms = 5000);
// Waits until block i's retval is non-zero; returns it, or 99 on time-out.
int wait_retval(shm_segment* s, int i, int timeout_ms = 5000);

uint8_t* buffer_of(shm_segment* s, int i);

// Stops process pid (SIGSTOP) at a moment it sleeps in nanosleep,
// clock_nanosleep or a futex wait; false when no sample of a bounded number found it there
// (the process is left running then). A stopped process gets SIGCONT from
// the caller.
bool stop_while_asleep(int pid);

// An rc-file with SHMNAME RC in dir, with `body` after it; returns its path.
std::string write_sim_rc(const std::string& dir, const std::string& body);
std::string sim_program();

// A running qxx_sim with its own directory, rc-file and key file.
struct sim_server {
    explicit sim_server(const std::string& rc_body);
    temp_dir dir;
    std::string rc;
    server_process proc;
    shm_segment* seg() const { return proc.segment(); }
};
