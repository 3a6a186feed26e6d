// Everything the bridge reads before it starts: its rc-file, the password
// file and the tag files. Shared by -v and the start, so that -v checks
// exactly what a start would use.
#pragma once

#include <string>
#include <vector>

#include "bridge_config.h"
#include "tag_file.h"

struct bridge_setup {
    bridge_config cfg;
    std::vector<bridge_tag> tags;
    std::string password;  // never printed
};

// Reads rc_file and what it names; every fault goes to errors (one line
// each, bad rc-file lines with their number). True when there is none.
bool load_bridge_setup(const std::string& rc_file, bridge_setup& out, std::vector<std::string>& errors);
// The first line of a password file; false with the reason.
bool read_password_file(const std::string& path, std::string& password, std::string& error);
