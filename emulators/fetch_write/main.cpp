/*
 * Runs the fetch/write emulator as a program of its own.
 */
#include "fetch_write_emulator.h"

int main(int argc, char** argv) { return fetch_write_emulator_main(argc, argv); }
