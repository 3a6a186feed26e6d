// qxcli's use of the client library: server number 0, one job handle.
#pragma once

#include <string>

#include "cli_failure.h"
#include "cli_request.h"

// Each returns exit_ok, or an exit status with the reason in f. Attach
// tells a stopped server at once (no segment, or a segment whose server
// process is gone) rather than waiting for it.
int cli_attach(const cli_request& req, cli_failure& f);
int cli_open_handle(const cli_request& req, unsigned char& handle, cli_failure& f);
void cli_detach();
