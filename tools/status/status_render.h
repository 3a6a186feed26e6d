// The three faces' texts, from the watches alone: pure functions, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status_watch.h"

// The Prometheus text format (version 0.0.4).
std::string render_metrics(const std::vector<server_watch>& servers);
// /api/status: the same figures, with rates and the chart's history.
std::string render_json(const std::vector<server_watch>& servers, int64_t now_s);
// A text from another process as it may appear in a label or a JSON
// string: printable ASCII only, the rest '?'.
std::string printable(const char* text, size_t max);
