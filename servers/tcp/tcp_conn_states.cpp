#include "tcp_conn_states.h"

#include "tcp_link_table.h"

namespace {

using si = socket_interest;

const conn_state_info states[] = {
    {ST_NO_SOCKET, "no socket", si::none, false, false},
    {ST_RECONNECT, "reconnect", si::none, false, false},
    {ST_NONBLOCK, "non-blocking", si::none, false, false},
    {ST_CONNECTING, "connecting", si::none, false, false},
    {ST_CONNECT_PAUSE, "connect pause", si::connect, false, false},
    {ST_TCP_CONNECTED, "TCP connected", si::receive, false, false},
    {ST_CR_BUILD, "CR build", si::receive, false, false},
    {ST_CR_SEND, "CR send", si::receive, false, false},
    {ST_CC_RECV, "CC receive", si::receive, false, false},
    {ST_S7_SETUP_BUILD, "S7 setup build", si::receive, false, false},
    {ST_S7_SETUP_SEND, "S7 setup send", si::receive, false, false},
    {ST_S7_SETUP_RECV, "S7 setup receive", si::receive, false, false},
    {ST_CLOSE, "close", si::none, false, false},
    {ST_CLOSE_PAUSE, "close and pause", si::none, false, false},
    {ST_PAUSING, "pausing", si::none, false, false},
    {ST_IDLE, "idle", si::receive, false, false},
    {ST_SENDING, "sending", si::send, false, false},
    {ST_S7_NEXT, "S7 next request", si::receive, true, false},
    {ST_SENDING_TPDUS, "sending TPDUs", si::send, false, false},
    {ST_RECV_ACK, "receive acknowledgement", si::receive, false, true},
    {ST_RECV_DATA, "receive data", si::receive, false, true},
    {ST_RECV_FIRST_DT, "receive first DT", si::receive, false, true},
    {ST_RECV_DT_PREFIX, "receive DT prefix", si::receive, false, true},
    {ST_RECV_DT_DATA, "receive DT data", si::receive, false, true},
    {ST_DISCARD, "discard", si::receive, false, false},
    {ST_LIFE_SEND, "life telegram send", si::send, false, false},
};

}  // namespace

std::span<const conn_state_info> conn_states() { return states; }

const conn_state_info* conn_state_row(int32_t state)
{
    for (const conn_state_info& s : states)
        if (s.state == state) return &s;
    return nullptr;
}

const char* conn_state_name(int32_t state)
{
    const conn_state_info* s = conn_state_row(state);
    return s ? s->name : "?";
}

socket_interest conn_state_interest(int32_t state)
{
    const conn_state_info* s = conn_state_row(state);
    if (s) return s->interest;
    // A number of no name: the protocol's own range waits for input.
    return state >= ST_TCP_CONNECTED ? si::receive : si::none;
}
