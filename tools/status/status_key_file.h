// The key file of the server an rc-file names, by the client library's
// rules: SHMNAME (RC: the rc-file itself), else PORT, else "/dev/ttyS1".
#pragma once

#include <string>

// "" when the rc-file cannot be read.
std::string status_key_file(const std::string& rc_file);
