/*
 * Runs the AS511 emulator with the given command line and exits with its status, or with 0 once
 * help or version is answered.
 */
#include "gnu_long_options.h"
#include "as511_plc_main.h"

int main(int argc, char** argv)
{
    if (answer_help_or_version(argc, argv,
                               "usage: as511_plc [options]\n"
                               "The options are those of \"qx_plcemu as511\"; `qx_plcemu as511 --help`\n"
                               "lists them.\n"))
        return 0;
    return as511_plc_main(argc, argv);
}
