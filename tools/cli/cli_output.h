// What qxcli prints: data blocks as hex bytes, 16-bit words or JSON, one
// line per data set, and its errors as JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli_failure.h"
#include "cli_request.h"

std::string format_data(const cli_request& req, const uint8_t* data, int count);

// An error under --json: {"error": line, "code": result code or null,
// "text": the code's text or null}.
std::string format_failure_json(const cli_failure& f);
// f on err as one line: JSON under --json, else "qxcli: " and its message.
void report_failure(const cli_request& req, const cli_failure& f, FILE* err);
