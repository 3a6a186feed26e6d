// One server's figures as every tool shows them: the reader that takes its
// statistics area into one record, and the one JSON text of that record
// (qxcli info --json, qx_status's /api/status, the Python module). No
// allocation and no C++ runtime: the client library carries it too.
#pragma once

#include <cstddef>

#include "server_stats_layout.h"

enum : int {
    FIGURES_UP = 0,        // the running server's area
    FIGURES_DOWN = -1,     // no area, or one a former server left
    FIGURES_FOREIGN = -2,  // an area of another layout or size
};

struct server_figures {
    int state;  // FIGURES_...
    qx_stats_area area;  // meaningful only in FIGURES_UP
};

struct figures_totals {
    uint64_t jobs = 0;    // ended, every command and code
    uint64_t errors = 0;  // ended with a negative code
    uint64_t latency_ns = 0;
};

// The figures under stats_key of the server with pid (0: whichever wrote
// them); the state is also returned.
int figures_read(int stats_key, int pid, server_figures* out);

figures_totals totals_of(const qx_stats_area& a);
// A command with a job started or ended.
bool command_used(const qx_stats_command& c);

// The figures as one JSON object into out (size bytes, always ended by a
// NUL when size > 0). Returns the text's full length: when it is size or
// more, the text was cut and a larger out is needed.
size_t figures_json(const qx_stats_area& a, char* out, size_t size);
