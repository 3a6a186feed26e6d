// The ISO transport connection of RFC1006 and S7-COM links: after the TCP
// connect, the connection request goes out and the confirm is tested
// (ST_TCP_CONNECTED to ST_CC_RECV). Both link kinds call it from their own steps.
#pragma once

#include "tcp_link_table.h"

// One step of ST_TCP_CONNECTED..ST_CC_RECV. A confirm accepted leads to
// next_state (ST_IDLE on RFC1006 links, the S7 set-up on S7-COM links).
void iso_connect_step(ip_conn& c, int32_t next_state);
// A running job ends in its finished state with result.
void iso_end_job(ip_conn& c, int32_t result);
