// The command line of qxcli, checked in full before any job is placed:
//   qxcli [OPTION...] RC VERB ARGUMENT... [OPTION...] [-- ARGUMENT...]
// Options are GNU long options (--timeout 3 or --timeout=3); the verbs
// and their arguments are in the verb table.
#pragma once

#include <string>

#include "cli_failure.h"
#include "cli_request.h"

enum class parse_outcome { run, help, version, bad };

// Fills req; for bad, f holds the one-line reason. A write without values
// takes them from standard input (req.data_from_stdin; the caller reads
// them and checks them with finish_write_data of verb_write.h).
parse_outcome parse_command_line(int argc, char** argv, cli_request& req, cli_failure& f);

// The usage text, --help's output.
std::string cli_usage();
