// Command line of qx512_sermon / qx512_kill.
#pragma once

enum monitor_action { MON_RUN, MON_VERSION, MON_USAGE };

// Base name of argv0 (after its last '/').
const char* monitor_base_name(const char* argv0);
// Checks the arguments after the program name; on MON_RUN *rc_file is the
// rc-file to read.
monitor_action monitor_parse_args(int argc, char** argv, const char** rc_file);
void monitor_print_usage();
void monitor_print_version();
