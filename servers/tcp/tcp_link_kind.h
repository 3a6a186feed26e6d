// What a link kind adds to the connection state machine: its own steps
// from the state reached after the TCP connect on. TCP native, RFC 1006
// and S7 communication each supply one table in a file of their own.
#pragma once

#include "tcp_link_table.h"

enum class conn_side { fetch, write };

struct link_kind_steps {
    const char* name;
    // Where a connection goes once its TCP connect has completed.
    int32_t connected_state;
    // One step of the kind's states (35..80 and 100 on); called once per pass.
    void (*step)(ipag_plc& plc, ip_conn& c, conn_side side);
};

// The steps of a link kind, or null when this build has none for it.
const link_kind_steps* link_kind_steps_for(link_kind_code kind);

extern const link_kind_steps tcp_native_steps;
extern const link_kind_steps tcp_rfc1006_steps;
extern const link_kind_steps tcp_s7_steps;
