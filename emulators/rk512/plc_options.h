// Command line of the emulator: where the port appears, the line's
// settings and the faults it plays on demand.
#pragma once

#include <string>
#include <vector>

namespace rk512_emulator {

enum class fault_kind {
    none,
    no_dle,        // the server's STX goes unanswered
    nak,           // the server's block is refused
    conflict,      // the server's STX is answered with our own STX
    no_reaction,   // the telegram is taken but never answered
    bad_bcc,       // the reaction goes out with a wrong check character
    error_number,  // the reaction carries an RK 512 error number
    wrong_length,  // the reaction has two bytes too many
    cut_short,     // the reaction stops in the middle
    noise,         // bytes that are no STX before the reaction
    too_long,      // a reaction longer than the server's buffer
};

struct plc_options {
    std::string link;       // symlink made to the slave side
    std::string log;        // telegram log
    bool bcc = true;
    bool mpi = false;
    fault_kind fault = fault_kind::none;
    int fault_from = 1;     // first event (1-based) the fault hits
    int fault_count = 1;    // events hit; 0 for all from fault_from on
    int error_number = 0x0A;
    int lifetime_s = 300;
    int reaction_delay_ms = 0;
    std::vector<int> db_sizes;  // from --db N:SIZE: bytes of DB n at [n], 0 = absent; empty = all DBs
};

// false with a message on stderr for a bad command line.
bool parse_plc_options(int argc, char** argv, plc_options* out);
// The fault hits event n (counted by the caller per kind of event).
bool fault_hits(const plc_options& o, fault_kind k, int n);

}  // namespace rk512_emulator
