// What the simulator does with a job that the job scan selected.
#pragma once

#include "segment_layout.h"

// One pass of the main loop.
void sim_pass();
// Runs the job of block i by its command (no scan, no snapshot).
void sim_run_job(int i);
