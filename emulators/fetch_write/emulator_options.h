// Command line of the fetch/write PLC emulator.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fetch_write_emulator {

enum class fault_kind { none, refuse, error_number, malformed, wrong_opcode, silent, close_mid, trickle, extra_data, reset };

struct db_spec {
    int number;   // 0..255
    size_t size;  // bytes, 1..65536
};

struct emulator_options {
    std::string address = "127.0.0.1";
    std::string port_file;      // the write port is written here once both listen
    std::string log_file;       // one line per connection and request
    bool s7_addressing = false; // start counts bytes instead of data words
    fault_kind fault = fault_kind::none;
    int fault_value = 0;        // error number, trickle pause in ms, extra bytes
    std::string fault_side = "both";  // fetch, write or both
    int fault_count = -1;       // requests that get the fault; -1 all
    int fixed_port = 0;         // write port to use instead of a free one
    std::vector<db_spec> dbs;   // when given, the only DBs there are
};

// false (with a message on stderr) when the command line is bad.
bool parse_emulator_options(int argc, char** argv, emulator_options* out);

}  // namespace fetch_write_emulator
