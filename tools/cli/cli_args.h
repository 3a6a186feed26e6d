// The command line of qxcli, checked in full before any job is placed:
//   qxcli RC fetch DB|DX N START COUNT [--cpu N] [--hex|--words|--json]
//   qxcli RC write DB|DX N START [VALUE...] [--bytes] [--cpu N]
//   qxcli RC poll DB|DX N START COUNT [--every MS] [--count N] [--cpu N] [--hex|--words|--json]
//   qxcli RC info [--json]
// and on every verb --timeout S and --lang en|de.
#pragma once

#include <string>

#include "cli_request.h"

enum class parse_outcome { run, help, bad };

// Fills req; for bad, error holds the one-line reason. A write without
// values takes them from standard input (set in req.data_from_stdin; the
// caller reads them and checks them with finish_write_data).
parse_outcome parse_command_line(int argc, char** argv, cli_request& req, std::string& error);

// Turns value tokens into req.data and checks the written range.
bool finish_write_data(cli_request& req, const std::string& values_text, std::string& error);

extern const char* const cli_usage;
