// qxcli's use of the client library: server number 0, one job handle.
#pragma once

#include <string>

#include "cli_request.h"

// Each returns exit_ok, or an exit status with the one-line reason in error.
// Attach tells a stopped server at once (no segment, or a segment whose
// server process is gone) rather than waiting for it.
int cli_attach(const cli_request& req, std::string& error);
int cli_open_handle(const cli_request& req, unsigned char& handle, std::string& error);
void cli_detach();

// The library's text of a result code in the chosen language, e.g.
// "-23 requested data block not existing or not accessible".
std::string result_text(const cli_request& req, int code, unsigned char status = 0,
                        unsigned char kstatus = 0);
