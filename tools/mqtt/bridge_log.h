// The bridge's log: standard output, one time-stamped line per message
// (journald keeps it when run as a service). Never given a password.
#pragma once

void bridge_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
