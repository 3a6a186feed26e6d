// The monitor's curses screen over a server's segment.
#pragma once

#include "monitor_rc.h"
#include "segment_layout.h"

// Runs the screen loop until 'e' or 'Q'; then restores the terminal and
// detaches. Returns the exit status (0).
int monitor_run_screen(shm_segment* seg, const monitor_config& cfg);
