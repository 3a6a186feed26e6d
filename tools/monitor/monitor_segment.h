// Attaching the server's segment without creating it.
#pragma once

#include "segment_layout.h"

// Prints "key = ..." and "laenge der Struktur = ..."; on failure prints the
// system error ("get" or "shmat") and ends the program with status 1.
shm_segment* monitor_attach(const char* key_file);
void monitor_detach(shm_segment* seg);
