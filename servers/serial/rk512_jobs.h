// RK 512 jobs over 3964R: fetch and send in chunks of 128 bytes, the job
// checks, the CPU selection through an MPI adapter, and the link table the
// serial job loop runs them through.
#pragma once

#include "serial_jobs.h"

// 0 when block i's job fits RK 512; else -1 after refusing it.
int job_check(int block);
int job_fetch(int block);
int job_write(int block);
// 0, or -80.
int job_select_cpu(int block);

extern const serial_link rk512_link;
// The CPU last selected through the MPI adapter.
extern int rk512_last_cpu;
