/*
 * Starts the RK512 emulator with the given arguments and returns its status, or 0 once help or
 * version is answered.
 */
#include "gnu_long_options.h"
#include "rk512_emulator.h"

int main(int argc, char** argv)
{
    if (answer_help_or_version(argc, argv,
                               "usage: qx_plc_rk512 [options]\n"
                               "The options are those of \"qx_plcemu rk512\"; `qx_plcemu rk512 --help`\n"
                               "lists them.\n"))
        return 0;
    return rk512_emulator_main(argc, argv);
}
