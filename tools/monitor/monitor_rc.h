// The monitor's own reading of the rc-file: DEBUG, PORT, BAUD, SHMNAME and SHMKEY;
// every other keyword is ignored.
#pragma once

#include <cstdio>

#include "rc_target.h"

struct monitor_config {
    monitor_config() { rc_target_reset(&target); }
    int debug = 0;
    char baud[128] = "";  // empty: not given
    rc_target target;     // PORT, SHMNAME and SHMKEY
};

// Reads f to its end (and closes it); rc_name is the rc-file name as given
// on the command line (for SHMNAME RC). Messages go to out. Returns the
// number of bad lines.
int monitor_read_rc(FILE* f, const char* rc_name, monitor_config& cfg, FILE* out);
// The key file: SHMNAME when given, else PORT.
const char* monitor_key_file(const monitor_config& cfg);
