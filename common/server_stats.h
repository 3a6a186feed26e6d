// The server's figures in its statistics area (server_stats_layout.h).
// Every call is a few relaxed stores into the area, no lock and no system
// call (the clock is read through the vDSO), and does nothing while the
// server has no area, so a failed creation costs the figures, not the jobs.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Who may read the area: whom the segment's mode lets read (segment_mode,
// octal), in its group (gid, -1 keeps the group); only the server writes.
struct stats_area_rights {
    int segment_mode = 0666;
    long gid = -1;
};

// A live process that holds a segment under the area's key: a server
// writing its figures there (name set), or any process attached to a
// segment of another kind (name empty).
struct stats_area_holder {
    key_t key = -1;
    int pid = 0;
    char name[16] = "";
};

enum class stats_made { yes, none, held };

// At start-up, beside the segment: creates (or takes over a stale) area
// under ftok(key_file, 'S') and fills its identity. none when there is no
// area; held when another live process holds it (holder says who): the
// server must not start then.
stats_made stats_area_create(const char* key_file, const char* name, uint16_t max_links,
                             const stats_area_rights& rights = {}, stats_area_holder* holder = nullptr);
// At the exit, with the segment.
void stats_area_remove();

// A job taken from block i: its command and count as they stand now.
void stats_job_begin(int i);
// The job of block i ended with code (the retval written). A result
// without a begun job counts as started and ended at once.
void stats_job_end(int i, int8_t code);

// qxtcp_server, each pass: whether PLC cpu is defined and connected now;
// its name is copied only when it becomes defined.
void stats_link_state(int cpu, bool defined, bool up, const char* plc);
// Serial servers at start-up: their line totals are to be shown.
void stats_has_line();
// Serial servers: what one job moved on the line.
void stats_line_add(unsigned sent, unsigned send_errors, unsigned received, unsigned receive_errors);
