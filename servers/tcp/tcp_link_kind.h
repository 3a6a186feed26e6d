// What differs between the link kinds, in one row per kind
// (tcp_link_kinds.cpp): how many connections a PLC has, the limits of a
// job, ports and TSAPs, which clock job the kind carries, and its
// protocol steps. Code outside the rows and the rc keywords asks these
// columns, never which kind a link is.
#pragma once

#include "tcp_link_table.h"

enum class conn_side { fetch, write };

struct link_kind_steps {
    const char* name;
    // Where a connection goes once its TCP connect has completed.
    int32_t connected_state;
    // One step of the kind's states (ST_TCP_CONNECTED on); called once per pass.
    void (*step)(ipag_plc& plc, ip_conn& c, conn_side side);
};

extern const link_kind_steps tcp_native_steps;
extern const link_kind_steps tcp_rfc1006_steps;
extern const link_kind_steps tcp_s7_steps;

// Where a job's DB and address must lie on a kind.
struct job_limits {
    int32_t max_db;
    bool words;  // start and count even and at most 4096 bytes each
};

// How the TSAPs of the ISO connect are given.
enum class tsap_form : uint8_t {
    none,       // no ISO transport
    text,       // a text per connection (LOCAL_/REMOTE_TSAP_WRITE/FETCH)
    two_bytes,  // two bytes for the one connection (LOCAL_/REMOTE_S7_TSAP)
};

struct link_kind {
    link_kind_code code;
    const char* rc_token;      // its LINK_TYPE value
    const char* rc_echo;       // the echo of that LINK_TYPE line
    const char* summary_name;  // its LINK_TYPE line in the block summary
    // Connections: 2, a fetch and a write connection; 1, the write
    // connection carries every job (the fetch record only mirrors its state).
    int sides;
    job_limits limits;
    // 0: the rc-file's ports (the fetch connection on the next one);
    // otherwise both connections connect to this port.
    int32_t fixed_port;
    tsap_form tsaps;
    bool cc_checks_reference;  // the connect confirm must echo reference 0
    bool write_life;           // the write connection sends life telegrams
    uint8_t clock_command;     // the clock job the kind carries
    bool fixed_s7;             // the PLC is an S7 whatever SIMATIC_TYPE says
    // Null: this build cannot run the kind (its connections stay unused).
    const link_kind_steps* steps;
};

// The row of a kind; an undefined kind gets TCP native's row, as a PLC
// without LINK_TYPE has.
const link_kind& link_kind_for(link_kind_code code);
// The row of a PLC's kind.
const link_kind& plc_kind(const ipag_plc& plc);
// The row whose rc token is token, or null.
const link_kind* link_kind_by_token(const char* token);

// The connection that carries a side's jobs.
ip_conn& conn_for(ipag_plc& plc, conn_side side);
// Whether every connection of the PLC is in a state test accepts.
template <typename Test>
bool all_sides(const ipag_plc& plc, Test test)
{
    return test(plc.ipwrite) && (plc_kind(plc).sides == 1 || test(plc.ipfetch));
}
// Every connection of the PLC connected (idle or in an exchange).
bool plc_link_up(const ipag_plc& plc);
// Fetch connection's ports as derived from the PLC's write ports.
int32_t ipag_fetch_remote_port(const ipag_plc& plc);
int32_t ipag_fetch_local_port(const ipag_plc& plc);
