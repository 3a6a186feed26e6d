// Attaching the server's segment without creating it.
#pragma once

#include "segment_layout.h"

// Prints "key = ..." and "laenge der Struktur = ..."; on failure prints the
// system error ("get" or "shmat") and ends the program with status 1.
// shmkey: SHMKEY, 0 for the key of the key file.
shm_segment* monitor_attach(const char* key_file, long shmkey);
void monitor_detach(shm_segment* seg);
