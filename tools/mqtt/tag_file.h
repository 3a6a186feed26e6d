// The bridge's tag file: CSV with a header line naming the columns
// name, cpu, address (as every tag file of the system) and the bridge's own
// interval (ms), deadband (absolute, or "N%" of the last value),
// max_interval (s, 0 = none) and writable (yes/no); comment is allowed.
// '#' lines and blank lines are skipped.
#pragma once

#include <string>
#include <vector>

#include "tag_types.h"

struct bridge_tag {
    std::string name;  // topic level(s) under the prefix
    int server = 0;
    int cpu = 0;
    tag_address addr;
    int interval_ms = 1000;
    double deadband = 0.0;
    bool deadband_percent = false;
    int max_interval_s = 0;
    bool writable = false;
};

// Reads text (the file's content) into tags (appended); each bad line gives
// "FILE:LINE: reason". Names must be unique across all files read into tags.
std::vector<std::string> read_tag_file(const std::string& text, const std::string& file_name,
                                       int server, std::vector<bridge_tag>& tags);
