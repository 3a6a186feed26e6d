// The RFC 1006 / S7 PLC emulator as a function, for qx_s7_plc and for
// qx_plcemu: runs with the given command line and returns the exit status.
#pragma once

int s7_plc_main(int argc, char** argv);
