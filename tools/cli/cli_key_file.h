// The key file of the server that an rc-file names: SHMNAME (RC: the
// rc-file itself, by the name given), else PORT, else "/dev/ttyS1" --
// the client library's rules, read again so that qxcli can tell a
// stopped server at once instead of waiting for its segment.
#pragma once

#include <string>

// False when the rc-file cannot be read (error: the reason).
bool find_key_file(const std::string& rc_file, std::string& key_file, std::string& error);
