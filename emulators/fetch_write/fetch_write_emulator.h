// The fetch/write PLC emulator as a function, for its own program and for
// qx_plcemu: runs with the given command line until SIGTERM or SIGINT and
// returns the exit status.
#pragma once

#include <cstddef>

int fetch_write_emulator_main(int argc, char** argv);
// Ends a run from another thread of the process, as SIGTERM does.
void fetch_write_emulator_stop();
// Bytes the run has formatted in hex for its log.
size_t fetch_write_emulator_bytes_shown();
