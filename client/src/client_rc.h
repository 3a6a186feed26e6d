// The client's own reading of the rc-file it shares with its server:
// CLIENTDEBUG, PORT, SHMNAME, SHMKEY, ENABLE_DB0/MPI2QX, IPNAME and FAST_WAKE;
// every other keyword belongs to the servers and is skipped.
#pragma once

#include "qx512_client.h"

// Fills the slot's name file, serial device name and lowest DB number
// (the caller has set their defaults) and its FAST_WAKE (ON by default).
// and *shmkey (SHMKEY, 0 when not given).
// 0; ATTACH_RC_NOT_FOUND (also a file that cannot be opened without
// check_rights); RET_RC_NOT_READABLE exists but cannot be read (only with
// check_rights); ATTACH_RC_BAD some line was faulty, after reading the
// whole file, or no regular file of an rc-file's size.
int client_read_rc(qx512_cstruct& slot, const char* path, bool check_rights, long* shmkey);
