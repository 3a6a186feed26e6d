// The bridge's tags: a tag file of the typed tags (name, cpu, address,
// comment) with the bridge's own columns interval (ms), deadband (absolute,
// or "N%" of the last published value), max_interval (s, 0 = none) and
// writable (yes/no).
#pragma once

#include <string>
#include <vector>

#include "qx_tags.h"

struct bridge_tag {
    std::string name;  // topic level(s) under the prefix
    int server = 0;
    qx_tag tag {};
    int interval_ms = 1000;
    double deadband = 0.0;
    bool deadband_percent = false;
    int max_interval_s = 0;
    bool writable = false;
};

// Reads text (the file's content) into tags (appended); each fault gives
// one line naming the file (and the line or the tag). Names must be unique
// across all files read into tags.
std::vector<std::string> read_tag_file(const std::string& text, const std::string& file_name,
                                       int server, std::vector<bridge_tag>& tags);
