// The fetch/write PLC emulator as a function, for its own program and for
// qx_plcemu: runs with the given command line until SIGTERM or SIGINT and
// returns the exit status.
#pragma once

int fetch_write_emulator_main(int argc, char** argv);
