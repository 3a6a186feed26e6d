/*
 * Runs the RK512 emulator as a program of its own.
 */
#include "rk512_emulator.h"

int main(int argc, char** argv) { return rk512_emulator_main(argc, argv); }
