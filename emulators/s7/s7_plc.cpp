/*
 * Returns 0 when answer_help_or_version has dealt with the command line; otherwise s7_plc_main
 * gets it unchanged and supplies the exit status.
 */
#include "gnu_long_options.h"
#include "s7_plc_main.h"

int main(int argc, char** argv)
{
    if (answer_help_or_version(argc, argv,
                               "usage: qx_s7_plc [options]\n"
                               "The options are those of \"qx_plcemu rfc1006\" and of \"qx_plcemu s7\"; `qx_plcemu s7 --help`\n"
                               "lists them.\n"))
        return 0;
    return s7_plc_main(argc, argv);
}
