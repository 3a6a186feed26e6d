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
    int probe_state = -1;  // rc_probe_state of the look, -1 without one
    char why[768] = "";    // the probe's words for it
};

// One look at the server of rc_file.
server_sample sample_server(const std::string& rc_file);
// The key file rc_file names; "" when it cannot be read or is faulty.
std::string status_key_file(const std::string& rc_file);
// A sample from attached memory (tests and the fuzz target); pid_alive
// tells whether the segment's server_pid is a live process.
server_sample sample_from(const shm_header* hdr, const void* stats, size_t stats_size, bool pid_alive);
