/*
 * Holds the link table and puts its records into their starting state. A full reset runs through
 * every PLC, resets both of its connections and then clears the rc-file's counters and flags. The
 * records own their heap buffers, so pointers to them end with a reset.
 */
#include "tcp_link_table.h"

#include <cstdlib>
#include <cstring>

ipag_plc ipag_table[ipag_max_plcs];
int ipag_definitions = 0;
bool ipag_sequential = false;
conn_state_watcher conn_state_watch = nullptr;

namespace {

void conn_reset(ip_conn* c)
{
    // Freed before the record is overwritten, which would lose the pointers; on a zeroed record
    // both are null and free does nothing.
    std::free(c->data);
    std::free(c->tel);
    *c = ip_conn{};
    c->flnk.cmd = FLNK_UNUSED;
    c->stat.value = ST_NO_SOCKET;  // a record reset, no state change
    c->current = -1;
    c->fd = -1;
    c->send_timeout_ms = 5000;
    c->recv_timeout_ms = 20000;
    c->resp_timeout_ms = 2000;
    c->poll_pause_ms = 1;
    c->retry_pause_ms = 5000;
    c->idle_close_ms = 30000;
    c->prev_stat = ST_NO_SOCKET;
    c->s7_state.pdu_ref = 2;
    c->s7_state.pdu_size = 480;
    // Timers come after the fields they read; life_delay is still 0 here.
    timer_set(&c->life_timer, c->life_delay);
    timer_set(&c->idle_timer, c->idle_close_ms);
}

}  // namespace

void ipag_reset(ipag_plc* plc, int)
{
    conn_reset(&plc->ipwrite);
    conn_reset(&plc->ipfetch);
    plc->defined = 0;
    plc->plc_name[0] = '\0';
    plc->simatic_type = 0;
    plc->link_type = LINK_TCP_NATIVE;
    plc->send_receive = 0;
    plc->tsaps.local_tsap_write[0] = plc->tsaps.remote_tsap_write[0] = '\0';
    plc->tsaps.local_tsap_fetch[0] = plc->tsaps.remote_tsap_fetch[0] = '\0';
    plc->tsaps.local_s7_tsap[0] = plc->tsaps.local_s7_tsap[1] = 0;
    plc->tsaps.remote_s7_tsap[0] = plc->tsaps.remote_s7_tsap[1] = 0;
    plc->remote_port = 0;
    plc->local_port = 0;
    access_reset(&plc->plc_access);
    plc->time_up = plc->time_down = 0;
    plc->announced = false;
    plc->host_unresolved = false;
}

void ipag_reset_all()
{
    for (int i = 0; i < ipag_max_plcs; ++i) ipag_reset(&ipag_table[i], i);
    ipag_definitions = 0;
    ipag_sequential = false;
}

link_kind_code ipag_link_kind(const ipag_plc& plc)
{
    // link_type alone cannot tell, as a reset leaves it at TCP native.
    return plc.defined ? plc.link_type : LINK_UNDEFINED;
}
