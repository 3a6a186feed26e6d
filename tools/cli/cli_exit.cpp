#include "cli_exit.h"

int exit_for_job_result(int code)
{
    switch (code) {
    case -98:   // no segment attached
    case -100:  // server shut down
        return exit_no_server;
    // Arguments the library refused before placing the job (the lowest
    // DB number depends on the rc-file, so qxcli cannot check it itself).
    case -4: case -5: case -6: case -7: case -8: case -9: case -10:
    case -12: case -16: case -19: case -50:
        return exit_usage;
    default:
        return exit_plc;
    }
}

int exit_for_attach_result(int code)
{
    switch (code) {
    case -53:  // no segment
    case -54:  // only the segment of an old server
        return exit_no_server;
    default:   // -50, -51, -52, -59: server number or rc-file
        return exit_usage;
    }
}
