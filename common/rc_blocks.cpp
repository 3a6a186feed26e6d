// Definition blocks (IPBLOCK ... END) and simulator blocks (SIMBLOCK ...
// END) as every server sees them. The TCP server and the simulator wrap
// these handlers with their own work (the TCP server checks a PLC record
// in its own END before it calls rc_default_end).
#include <cstring>

#include "log.h"
#include "rc_handlers.h"

int rc_default_ipblock(const rc_parsed_line& line)
{
    const char* v = line.arg(1);
    long cpu = rc_number(v);
    if (!v || cpu < 0 || cpu > 15)
        return rc_error(&line, "CPU number out of range", line.keyword(), v ? v : "");
    const char* begin = line.arg(2);
    if (!begin || std::strcmp(begin, "BEGIN") != 0)
        return rc_error(&line, " missing \"BEGIN\" to start a definitions block", nullptr, nullptr);
    rc_state = RC_IPBLOCK;  // an open block of either kind is abandoned
    rc_ip_cpu = static_cast<int>(cpu);
    return 0;
}

int rc_default_end(const rc_parsed_line& line)
{
    if (rc_state == RC_SIMBLOCK) {
        rc_state = RC_OUTSIDE;
        return 0;
    }
    if (rc_state == RC_IPBLOCK) {
        rc_state = RC_OUTSIDE;
        rc_ip_cpu = -1;
        return 0;
    }
    return rc_error(&line, "END", "", "without a leading BEGIN");
}

int rc_default_simblock(const rc_parsed_line&)
{
    rc_echo_on_debug("BEGIN of definition for QX*_SIM:", "block ignored by ", "this server");
    rc_state = RC_SIMBLOCK;
    rc_ip_cpu = -1;
    return 0;
}

int rc_default_sim_keyword(const rc_parsed_line& line)
{
    if (rc_state == RC_SIMBLOCK) return 0;
    return rc_error(&line, line.keyword(), "", "defined outside a SIMBLOCK");
}
