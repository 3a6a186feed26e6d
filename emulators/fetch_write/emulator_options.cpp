/*
 * Turns the command line into an emulator_options record in one pass from left to right. Each
 * accepted option is written straight into the caller's record, so after a false return it can
 * already hold the values of earlier options. Fault words are matched against a table, and block
 * definitions go through a small parser that takes a value only as a whole. When an option is
 * repeated the last value wins, except for --db, which adds to a list.
 */
#include "emulator_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fetch_write_emulator {
namespace {

struct fault_name {
    const char* name;
    fault_kind kind;
};
// A fault can be chosen on the command line only through an entry here. fault_kind::none has none,
// as it is simply the default.
const fault_name faults[] = {
    {"refuse", fault_kind::refuse},         {"error", fault_kind::error_number},
    {"malformed", fault_kind::malformed},   {"wrong-opcode", fault_kind::wrong_opcode},
    {"silent", fault_kind::silent},         {"close-mid", fault_kind::close_mid},
    {"trickle", fault_kind::trickle},       {"extra-data", fault_kind::extra_data},
    {"reset", fault_kind::reset},
};

void usage()
{
    std::fprintf(stderr,
                 "usage: qx_plc_emulator [--address A] [--port N] [--port-file F] [--log F] [--s7]\n"
                 "       [--db N:SIZE]...\n"
                 "       [--fault refuse|error|malformed|wrong-opcode|silent|close-mid|trickle|extra-data|reset]\n"
                 "       [--fault-value N] [--fault-side fetch|write|both] [--fault-count N]\n");
}

// N:SIZE with N in 0..255 and SIZE in 1..65536 bytes.
bool parse_db(const char* v, db_spec* out)
{
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // strtol leaves end at v when it found no digits. "10:512" gives 10 and stops at the colon; a
    // plain "10" stops at the terminator and is refused.
    if (end == v || *end != ':') return false;
    const char* size_text = end + 1;
    const long size = std::strtol(size_text, &end, 10);
    // The *end test refuses trailing characters, so "10:512x" fails as a whole.
    if (end == size_text || *end || n < 0 || n > 255 || size < 1 || size > 65536) return false;
    *out = db_spec{static_cast<int>(n), static_cast<size_t>(size)};
    return true;
}

}  // namespace

bool parse_emulator_options(int argc, char** argv, emulator_options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Only a look ahead: the value is consumed by the ++i below, so --s7 leaves the next
        // argument alone.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--s7") {
            o->s7_addressing = true;
            continue;
        }
        if (!v) {
            usage();
            return false;
        }
        ++i;
        if (a == "--address") o->address = v;
        else if (a == "--port") o->fixed_port = std::atoi(v);
        else if (a == "--port-file") o->port_file = v;
        else if (a == "--log") o->log_file = v;
        else if (a == "--fault-value") o->fault_value = std::atoi(v);
        else if (a == "--fault-side") o->fault_side = v;
        else if (a == "--fault-count") o->fault_count = std::atoi(v);
        else if (a == "--db") {
            db_spec d{};
            if (!parse_db(v, &d)) {
                std::fprintf(stderr, "qx_plc_emulator: bad --db (N:SIZE, N 0..255, SIZE 1..65536): %s\n", v);
                return false;
            }
            o->dbs.push_back(d);
        }
        else if (a == "--fault") {
            bool known = false;
            for (const auto& f : faults)
                if (std::strcmp(f.name, v) == 0) {
                    o->fault = f.kind;
                    known = true;
                }
            if (!known) {
                usage();
                return false;
            }
        } else {
            usage();
            return false;
        }
    }
    return true;
}

}  // namespace fetch_write_emulator
