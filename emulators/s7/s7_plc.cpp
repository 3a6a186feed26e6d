/*
 * Hands the command line to s7_plc_main and returns its status.
 */
#include "s7_plc_main.h"

int main(int argc, char** argv) { return s7_plc_main(argc, argv); }
