// RK 512 jobs over 3964R: fetch and send in chunks of 128 bytes, the job
// checks, the CPU selection through an MPI adapter, and the link table the
// serial job loop runs them through.
#pragma once

#include "serial_jobs.h"

int job_fetch(const job_record& j, job_result& slot);
int job_write(const job_record& j, job_result& slot);
// 0, or -80.
int job_select_cpu(const job_record& j);

extern const serial_link rk512_link;
// The CPU last selected through the MPI adapter.
extern int rk512_last_cpu;
