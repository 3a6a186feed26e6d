/*
 * Turns the argument vector into a plc_options in one pass and stops at the first bad argument
 * with a message on stderr. Options not given keep the defaults of the struct; fault names are
 * looked up in a table and data block sizes go through a parser of their own. The filled options
 * are later handed to fault_hits, which keeps no state: the caller counts the events and asks
 * whether the chosen fault covers a given one.
 */
#include "plc_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rk512_emulator {

namespace {

struct fault_name {
    const char* name;
    fault_kind kind;
};
const fault_name fault_names[] = {
    {"no-dle", fault_kind::no_dle},           {"nak", fault_kind::nak},
    {"conflict", fault_kind::conflict},       {"no-reaction", fault_kind::no_reaction},
    {"bad-bcc", fault_kind::bad_bcc},         {"error", fault_kind::error_number},
    {"wrong-length", fault_kind::wrong_length}, {"short", fault_kind::cut_short},
    {"noise", fault_kind::noise},             {"long", fault_kind::too_long},
};

// --db N:SIZE, N 0..255, SIZE 1..4608 bytes (what one block holds).
bool add_db(const char* v, std::vector<int>* sizes)
{
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // strtol leaves end at v when it finds no digits, so this refuses ":100" as well as a number
    // without its colon.
    if (end == v || *end != ':') return false;
    const char* size_text = end + 1;
    const long size = std::strtol(size_text, &end, 10);
    if (end == size_text || *end || n < 0 || n > 255 || size < 1 || size > 4608) return false;
    // The first --db grows the empty list to 256 zeros, which mark blocks as absent; later calls
    // leave the size alone. "5:100" alone gives DB 5 its 100 bytes and takes the other 255 away.
    sizes->resize(256, 0);
    (*sizes)[static_cast<size_t>(n)] = static_cast<int>(size);
    return true;
}

}  // namespace

bool parse_plc_options(int argc, char** argv, plc_options* o)
{
    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        const char* v = k + 1 < argc ? argv[k + 1] : nullptr;
        // Steps over the value even when there is none; the callers then return at once, so the
        // index past the end is not used. The value is whatever comes next, even if it looks like
        // an option.
        auto need = [&]() {
            if (!v) std::fprintf(stderr, "%s needs a value\n", a);
            ++k;
            return v != nullptr;
        };
        if (std::strcmp(a, "--mpi") == 0) {
            o->mpi = true;
        } else if (std::strcmp(a, "--no-bcc") == 0) {
            o->bcc = false;
        } else if (std::strcmp(a, "--link") == 0) {
            if (!need()) return false;
            o->link = v;
        } else if (std::strcmp(a, "--log") == 0) {
            if (!need()) return false;
            o->log = v;
        } else if (std::strcmp(a, "--fault") == 0) {
            if (!need()) return false;
            bool known = false;
            for (const auto& f : fault_names)
                if (std::strcmp(v, f.name) == 0) {
                    o->fault = f.kind;
                    known = true;
                }
            if (!known) {
                std::fprintf(stderr, "unknown fault %s\n", v);
                return false;
            }
        } else if (std::strcmp(a, "--fault-from") == 0) {
            if (!need()) return false;
            o->fault_from = std::atoi(v);
        } else if (std::strcmp(a, "--fault-count") == 0) {
            if (!need()) return false;
            o->fault_count = std::atoi(v);
        } else if (std::strcmp(a, "--error-number") == 0) {
            if (!need()) return false;
            // Base 0 lets the prefix choose: 0x0A, 10 and 012 all give ten.
            o->error_number = static_cast<int>(std::strtol(v, nullptr, 0));
        } else if (std::strcmp(a, "--lifetime") == 0) {
            if (!need()) return false;
            o->lifetime_s = std::atoi(v);
        } else if (std::strcmp(a, "--db") == 0) {
            if (!need()) return false;
            if (!add_db(v, &o->db_sizes)) {
                std::fprintf(stderr, "bad --db (N:SIZE, N 0..255, SIZE 1..4608): %s\n", v);
                return false;
            }
        } else if (std::strcmp(a, "--reaction-delay") == 0) {
            if (!need()) return false;
            o->reaction_delay_ms = std::atoi(v);
        } else {
            std::fprintf(stderr, "unknown option %s\n", a);
            return false;
        }
    }
    return true;
}

bool fault_hits(const plc_options& o, fault_kind k, int n)
{
    if (o.fault != k || n < o.fault_from) return false;
    // The window is half open: from 3 with a count of 2 hits events 3 and 4, not 5. A count of 0
    // has no upper end.
    return o.fault_count == 0 || n < o.fault_from + o.fault_count;
}

}  // namespace rk512_emulator
