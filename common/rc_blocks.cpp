// Definition blocks (IPBLOCK ... END) and simulator blocks (SIMBLOCK ...
// END) as every server sees them. The TCP server and the simulator wrap
// these handlers with their own work.
#include <cstring>

#include "log.h"
#include "rc_handlers.h"

void (*rc_ipblock_end_hook)(int cpu) = nullptr;

int rc_default_ipblock(const char* line)
{
    const char* v = rc_arg(1);
    long cpu = rc_number(v);
    if (!v || cpu < 0 || cpu > 15)
        return rc_error(line, "CPU number out of range", rc_token[0], v ? v : "");
    const char* begin = rc_arg(2);
    if (!begin || std::strcmp(begin, "BEGIN") != 0)
        return rc_error(line, " missing \"BEGIN\" to start a definitions block", nullptr, nullptr);
    rc_state = RC_IPBLOCK;  // an open block of either kind is abandoned
    rc_ip_cpu = static_cast<int>(cpu);
    return 0;
}

int rc_default_end(const char* line)
{
    if (rc_state == RC_SIMBLOCK) {
        rc_state = RC_OUTSIDE;
        return 0;
    }
    if (rc_state == RC_IPBLOCK) {
        if (rc_ipblock_end_hook) rc_ipblock_end_hook(rc_ip_cpu);
        rc_state = RC_OUTSIDE;
        rc_ip_cpu = -1;
        return 0;
    }
    return rc_error(line, "END", "", "without a leading BEGIN");
}

int rc_default_simblock(const char*)
{
    rc_echo_on_debug("BEGIN of definition for QX*_SIM:", "block ignored by ", "this server");
    rc_state = RC_SIMBLOCK;
    rc_ip_cpu = -1;
    return 0;
}

int rc_default_sim_keyword(const char* line)
{
    if (rc_state == RC_SIMBLOCK) return 0;
    return rc_error(line, rc_token[0], "", "defined outside a SIMBLOCK");
}
