// The monitor's own reading of the rc-file: DEBUG, PORT, BAUD and SHMNAME;
// every other keyword is ignored.
#pragma once

#include <cstdio>

struct monitor_config {
    int debug = 0;
    char port[128] = "/dev/ttyS1";
    char baud[128] = "";  // empty: not given
    char shmname[512] = "";  // empty: not given
};

// Reads f to its end (and closes it); rc_name is the rc-file name as given
// on the command line (for SHMNAME RC). Messages go to out. Returns the
// number of bad lines.
int monitor_read_rc(FILE* f, const char* rc_name, monitor_config& cfg, FILE* out);
// The key file: SHMNAME when given, else PORT.
const char* monitor_key_file(const monitor_config& cfg);
