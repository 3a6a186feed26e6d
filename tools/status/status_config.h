// qx_status's rc-file: where to serve and which servers to show.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "rc_tokens.h"

struct status_server_conf {
    std::string rc_file;  // the server's own rc-file
    std::string name;     // the label "server" in every figure
};

struct status_config {
    std::string address = "127.0.0.1";
    int port = 9512;          // 0: any free port (printed at start)
    std::vector<status_server_conf> servers;
    int history_s = 300;      // seconds the page's chart shows
    int connections = 64;     // HTTP connections at once
    int timeout_s = 10;       // seconds a connection may stay silent
};

inline constexpr size_t status_max_servers = 64;

// Takes one parsed line into cfg; "" when it is good, else the reason.
// base_dir resolves relative rc-file names of SERVER lines.
std::string status_config_line(const rc_parsed_line& line, const std::string& base_dir, status_config& cfg);
// Reads the whole file; every bad line is reported on out with its number.
// Returns the number of bad lines, -1 when the file cannot be opened (errno
// says why), -2 when it is no regular file.
int status_config_read(const char* path, status_config& cfg, FILE* out);
// The same from an open stream, relative SERVER names against base_dir.
int status_config_read_stream(FILE* f, const std::string& base_dir, status_config& cfg, FILE* out);
// What the file as a whole lacks ("" when nothing).
std::string status_config_check(const status_config& cfg);
// A label value made from an rc-file name: its base name without ".rc".
std::string status_default_name(const std::string& rc_file);
