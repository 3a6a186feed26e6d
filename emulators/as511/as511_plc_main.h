// The AS511 PLC emulator as a function, for as511_plc and for qx_plcemu:
// runs with the given command line and returns the exit status.
#pragma once

int as511_plc_main(int argc, char** argv);
