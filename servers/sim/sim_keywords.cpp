#include "sim_keywords.h"

#include <cstring>

#include "log.h"
#include "rc_reader.h"
#include "sim_blocks.h"

namespace {

int kw_simblock(const rc_parsed_line&)
{
    if (Debuglevel > 0) {
        log_printf('T', "   %s", "BEGIN of definition for QX*_SIM");
        log_printf('B', "\n");
    }
    rc_state = RC_SIMBLOCK;  // an open block of either kind is abandoned
    rc_ip_cpu = -1;
    return 0;
}

int kw_deldbs(const rc_parsed_line& line)
{
    if (rc_state != RC_SIMBLOCK) return rc_error(&line, "DELDBS", "", "defined outside a SIMBLOCK");
    sim_db_delete_all();
    if (Debuglevel > 0) rc_echo("QX*_SIM", "all DBs", "deleted");
    return 0;
}

// Token i must be the word `word`; reports "GENDB:" "keyword <word>" "missing".
bool gendb_word(const rc_parsed_line& line, int i, const char* word)
{
    const char* t = line.arg(i);
    if (t && std::strcmp(t, word) == 0) return true;
    char what[32];
    std::snprintf(what, sizeof what, "keyword %s", word);
    rc_error(&line, "GENDB:", what, "missing");
    return false;
}

// Token i as a number in [lo, hi]; reports `what` otherwise.
bool gendb_number(const rc_parsed_line& line, int i, long lo, long hi, const char* what, long* out)
{
    const char* t = line.arg(i);
    long n = t ? rc_number(t) : -1;
    if (t && n >= lo && n <= hi) {
        *out = n;
        return true;
    }
    rc_error(&line, what, "GENDB", t ? t : "");
    return false;
}

// GENDB CPU c DB n SIZE s
int kw_gendb(const rc_parsed_line& line)
{
    if (rc_state != RC_SIMBLOCK) return rc_error(&line, "GENDB", "", "defined outside a SIMBLOCK");
    long cpu = 0, db = 0, size = 0;
    if (!gendb_word(line, 1, "CPU")) return -1;
    if (!gendb_number(line, 2, 0, 15, "CPU number out of range", &cpu)) return -1;
    if (!gendb_word(line, 3, "DB")) return -1;
    if (!gendb_number(line, 4, 0, 60998, "DB number out of range", &db)) return -1;
    if (!gendb_word(line, 5, "SIZE")) return -1;
    if (!gendb_number(line, 6, 0, 65535, "DBSIZE out of range", &size)) return -1;
    size += size & 1;  // blocks hold whole words
    if (sim_db_create(static_cast<int>(cpu), static_cast<int>(db), static_cast<uint32_t>(size)) != 0)
        return rc_error(&line, "unable to create this DB", "GENDB", "");
    if (Debuglevel > 0) rc_echo(line.raw, "DB", "created");
    return 0;
}

// The simulator has no line: 115200 would be refused by a serial server's
// port, so it is taken as the system's default speed with a note.
int kw_baud(const rc_parsed_line& line)
{
    if (rc_kw_baud(line) != 0) return -1;
    if (rc_baud == 115200) {
        rc_baud = 9600;
        log_printf('S', "  Value ignored, set to 9600 Baud\n");
    }
    return 0;
}

const rc_keyword keywords[] = {
    {"SIMBLOCK", kw_simblock},
    {"GENDB", kw_gendb},
    {"DELDBS", kw_deldbs},
    {"BAUD", kw_baud},
};

}  // namespace

const rc_keyword* const sim_keywords = keywords;
const int sim_keyword_count = static_cast<int>(sizeof keywords / sizeof keywords[0]);
