// The command line of the tools beyond the servers that run as services
// (qx_status, qx_mqtt): "[-v|--check] <rc-file>", "--help", "--version",
// GNU long options. Pure: nothing is printed, the caller says it.
#pragma once

#include <string>

// Exit statuses every such tool gives.
inline constexpr int tool_exit_ok = 0;          // served and ended in order, help, version, good check
inline constexpr int tool_exit_bad_config = 1;  // the rc-file (or what it names) is bad or unreadable
inline constexpr int tool_exit_usage = 2;       // the command line is bad
inline constexpr int tool_exit_no_start = 3;    // good rc-file, but it cannot start serving

struct tool_command_line {
    enum action_kind { serve, check, help, version, usage_error };
    action_kind action = usage_error;
    std::string rc_file;
    std::string error;  // for usage_error: what is wrong
};

// argv may be reordered (options first), as getopt_long does.
tool_command_line parse_tool_command_line(int argc, char** argv);
// "Try 'NAME --help'." and the like for a usage error, on standard error.
void print_tool_usage_error(const char* program, const tool_command_line& c);
// "NAME V 5.1.5 (16.01.2023)" on standard output.
void print_tool_version(const char* program);
