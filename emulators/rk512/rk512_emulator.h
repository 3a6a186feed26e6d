// The RK 512 PLC emulator as a function, for its own program and for
// qx_plcemu: prints the pseudo-terminal's slave path, serves it until
// SIGTERM, SIGINT or the end of its lifetime and returns the exit status.
#pragma once

int rk512_emulator_main(int argc, char** argv);
