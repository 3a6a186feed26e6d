// Job execution of qxtcp_server: per PLC and side, the selection of the
// next job block, its checks, the hand-over to the PLC's connection and
// the results back into the segment.
#pragma once

#include <cstdint>

#include "tcp_link_kind.h"

// One pass of the TCP server's job loop (the profile's job pass).
void tcp_job_pass();
// The pass without its wait, each PLC's connections served by service
// (the main loop's is ipag_service).
void tcp_job_steps(void (*service)(int cpu));
// No side carries a job any more, as before the first pass.
void tcp_jobs_forget();
// The job step of one PLC.
void tcp_jobs_of(int cpu);
// 0 valid, else the code the job is refused with.
int job_check(int db_nr, int64_t start, int64_t count, const job_limits& limits);

// Hand-over to a connection; start 1 for a new job.
int conn_fetch(ipag_plc& plc, bool start, int32_t db, int32_t begin, int32_t count, uint8_t* dst);
int conn_write(ipag_plc& plc, bool start, int32_t db, int32_t begin, int32_t count, const uint8_t* src);
int conn_set_clock(ipag_plc& plc, bool start, int32_t db, int32_t begin, const uint8_t* src);
