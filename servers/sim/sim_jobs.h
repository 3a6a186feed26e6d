// What the simulator does with a job that the job scan selected.
#pragma once

#include "segment_layout.h"

// One pass of the main loop.
void sim_pass();
// Runs the job of block i by its command (no scan, no snapshot).
void sim_run_job(int i);
// 0, or -1 when the job was refused for its parameters.
int sim_param_check(int i);
// 0, -8, -23 or 158 (no buffer).
int sim_read(int i);
int sim_write(int i);
