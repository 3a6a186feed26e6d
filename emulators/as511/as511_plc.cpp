/*
 * Stand-alone program around the emulator; its result becomes the exit status.
 */
#include "as511_plc_main.h"

int main(int argc, char** argv) { return as511_plc_main(argc, argv); }
