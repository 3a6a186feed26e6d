// The client's own reading of the rc-file it shares with its server:
// CLIENTDEBUG, PORT, SHMNAME, ENABLE_DB0/MPI2QX and IPNAME; every other
// keyword belongs to the servers and is skipped.
#pragma once

#include "qx512_client.h"

// Fills the slot's name file, serial device name and lowest DB number
// (the caller has set their defaults). 0; -1 file not found (not
// openable without check_rights); -59 exists but not readable (only with
// check_rights); -2 some line was faulty, after reading the whole file.
int client_read_rc(qx512_cstruct& slot, const char* path, bool check_rights);
