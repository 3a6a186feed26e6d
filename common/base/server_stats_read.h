// Reading a server's statistics area from another process: attach
// read-only, copy it in 64-bit words (each load whole, never torn), detach.
#pragma once

#include "server_stats_layout.h"

enum : int {
    STATS_READ_OK = 0,
    STATS_READ_NONE = -1,       // no key file, or no area under its key
    STATS_READ_FOREIGN = -2,    // an area of another layout or size
};

// Copies the area under key (the probe's stats_key) into out.
int stats_area_read_key(int key, qx_stats_area* out);
// The same for a key file without SHMKEY.
int stats_area_read(const char* key_file, qx_stats_area* out);
// The same from an attached area (tests, and readers that keep it).
int stats_area_copy(const void* area, size_t size, qx_stats_area* out);
