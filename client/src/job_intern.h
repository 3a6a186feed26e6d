// The shared procedures behind the public job calls. Start and count are
// bytes here; the word-unit calls have doubled them already.
#pragma once

#include "job_steps.h"

// command: 2 or 22.
int write_intern(const job_request& r, const void* data, uint8_t command, bool start_only);
// command: 1 or 21.
int fetch_intern(const job_request& r, void* dest, uint8_t command, bool start_only);
int poll_intern(const job_request& r, void* dest, uint64_t period_ms);
int set_time_intern(const job_request& r, uint32_t value);

// The result refined by the job's status bytes, for the S7-style calls.
int tune_code(int rc, uint8_t status, uint8_t kstatus);
