// write DB|DX N START [VALUE...]: the values' formats.
#pragma once

#include <string>

#include "cli_failure.h"
#include "cli_request.h"

// Turns write values (in req.format) into req.data and checks the written
// range; false, and nothing to write, for any value that does not parse.
bool finish_write_data(cli_request& req, const std::string& values_text, cli_failure& f);
