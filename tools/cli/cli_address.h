// The data-block address every data verb starts with: DB|DX N START, and
// the checks of a byte range against the 65535 bytes a job may reach.
#pragma once

#include <string>
#include <vector>

#include "cli_failure.h"
#include "cli_request.h"

// args[0..2]: block type, number, start into req.
bool parse_address(const std::vector<std::string>& args, cli_request& req, cli_failure& f);
// COUNT (1..65534 bytes) into req.count, and the range check.
bool parse_count(const std::string& text, cli_request& req, cli_failure& f);
bool check_range(const cli_request& req, int count, cli_failure& f);
// "fetch DB 10 0", the start of a job's error line.
std::string job_name(const cli_request& req);
