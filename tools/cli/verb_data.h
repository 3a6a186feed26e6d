// What the data verbs (fetch, poll, write) share on an attached server:
// the error of a job call with the status bytes of its handle, and a line
// of output that a pipe sees at once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli_failure.h"
#include "cli_request.h"

// Exit status of a failed job call; f gets its line.
int job_failed(const cli_request& req, unsigned char handle, int rc, cli_failure& f);
void print_line(FILE* out, const std::string& line);
// fetch and poll: DB|DX N START COUNT, and --words needs an even count.
bool parse_read_args(const std::vector<std::string>& args, cli_request& req, cli_failure& f);
