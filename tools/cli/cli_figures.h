// The server's figures from its statistics area, added to `qxcli RC info`.
#pragma once

#include <string>

#include "cli_request.h"
#include "server_stats_layout.h"

// info (as format_info made it) with the figures of the area appended; an
// area that is not the running server's (pid) adds nothing.
std::string with_figures(const std::string& info, const std::string& rc_file, int pid, cli_format format);
// The figures alone as text lines.
std::string format_figures(const qx_stats_area& a);
