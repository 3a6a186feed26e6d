/*
 * Hands its command line to the fetch/write emulator and exits with its status, or with 0 once
 * help or version is answered.
 */
#include "gnu_long_options.h"
#include "fetch_write_emulator.h"

int main(int argc, char** argv)
{
    if (answer_help_or_version(argc, argv,
                               "usage: qx_plc_emulator [options]\n"
                               "The options are those of \"qx_plcemu fetch-write\"; `qx_plcemu fetch-write --help`\n"
                               "lists them.\n"))
        return 0;
    return fetch_write_emulator_main(argc, argv);
}
