// Command line of qx512_sermon / qx512_kill.
#pragma once

// MON_HELP and MON_LONG_VERSION: "--help" and "--version", answered with status 0.
enum monitor_action { MON_RUN, MON_VERSION, MON_USAGE, MON_HELP, MON_LONG_VERSION };

// Base name of argv0 (after its last '/').
const char* monitor_base_name(const char* argv0);
// Checks the arguments after the program name; on MON_RUN *rc_file is the
// rc-file to read.
monitor_action monitor_parse_args(int argc, char** argv, const char** rc_file);
void monitor_print_usage();
void monitor_print_version();
// The answers to "--help" and "--version" for the name it was started under.
void monitor_print_help(const char* name);
void monitor_print_long_version(const char* name);
