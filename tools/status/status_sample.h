// One look at a server: its segment's header (read-only) and its
// statistics area, taken as they stand.
#pragma once

#include <cstdint>
#include <string>

#include "segment_layout.h"
#include "server_stats_layout.h"

struct server_sample {
    bool segment = false;  // a segment of the system's size under the key
    bool up = false;       // ... whose server is alive and not shut down
    int32_t pid = 0;
    char program[16] = "";
    char version[16] = "";
    uint16_t max_links = 0;
    link_status_entry links[shm_max_links] = {};
    bool figures = false;  // stats holds the running server's own area
    qx_stats_area stats = {};
};

server_sample sample_server(const std::string& key_file);
// A sample from attached memory (tests and the fuzz target); pid_alive
// tells whether the segment's server_pid is a live process.
server_sample sample_from(const shm_header* hdr, const void* stats, size_t stats_size, bool pid_alive);
