// qxcli's exit statuses and the result codes of the client library that
// lead to them.
#pragma once

enum cli_exit : int {
    exit_ok = 0,
    exit_plc = 1,     // the PLC, the line or the server refused or failed the job
    exit_usage = 2,   // command line or rc-file
    exit_no_server = 3,
    exit_no_right = 4,  // the server runs, but this user may not use its segment
};

// Exit status for a negative result of a job call or a handle open.
int exit_for_job_result(int code);
// Exit status for a negative result of qx7m_open_shm.
int exit_for_attach_result(int code);
