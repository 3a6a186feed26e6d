/*
 * Describes the connection states in one table and answers lookups by state number. At compile
 * time the table is checked and turned into an index from number to row, so a lookup at run time
 * costs a range test and an array access. The name and interest lookups both go through
 * conn_state_row and supply a fallback for numbers without a row.
 */
#include "tcp_conn_states.h"

#include <iterator>

#include "tcp_link_table.h"

namespace {

using si = socket_interest;

// The order of rows is free, since the index is built from the state numbers. A new state needs a
// row here and a number within the span below, or the build stops at the static_assert.
constexpr conn_state_info states[] = {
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

// The row of each state number, looked up several times per connection
// and pass: an index instead of a search.
constexpr int32_t lowest_state = ST_NO_SOCKET;
// Numbers from lowest_state to lowest_state + 255 can be looked up.
constexpr int32_t state_span = 256;

// The struct is there because a function cannot return a bare array.
struct state_index {
    int8_t row[state_span];
};

constexpr state_index make_index()
{
    state_index x{};
    // -1 marks a number without a row; zero would wrongly point at the first row.
    for (int8_t& r : x.row) r = -1;
    for (size_t i = 0; i < std::size(states); ++i) x.row[states[i].state - lowest_state] = static_cast<int8_t>(i);
    return x;
}

// Every number in the span, each once.
constexpr bool states_fit()
{
    for (size_t i = 0; i < std::size(states); ++i) {
        if (states[i].state < lowest_state || states[i].state >= lowest_state + state_span) return false;
        // Comparing with the earlier rows is enough to find any duplicate, which would otherwise
        // silently replace the earlier row in the index.
        for (size_t k = 0; k < i; ++k)
            if (states[k].state == states[i].state) return false;
    }
    // Row numbers are stored as int8_t, whose largest value is 127, and negative ones mean no row.
    return std::size(states) < 128;
}
static_assert(states_fit());

constexpr state_index rows = make_index();

}  // namespace

// The table is static, so the span stays valid for the whole run.
std::span<const conn_state_info> conn_states() { return states; }

const conn_state_info* conn_state_row(int32_t state)
{
    // Must come before the subtraction is used as an index: a number outside the span would read
    // beyond the array.
    if (state < lowest_state || state >= lowest_state + state_span) return nullptr;
    const int8_t r = rows.row[state - lowest_state];
    return r < 0 ? nullptr : &states[r];
}

const char* conn_state_name(int32_t state)
{
    const conn_state_info* s = conn_state_row(state);
    // Never null, so a caller can print the name of any number.
    return s ? s->name : "?";
}

socket_interest conn_state_interest(int32_t state)
{
    const conn_state_info* s = conn_state_row(state);
    // Only numbers without a row get past this line; a listed state keeps its own interest even
    // where the rule below would say otherwise.
    if (s) return s->interest;
    // A number of no name: the protocol's own range waits for input.
    return state >= ST_TCP_CONNECTED ? si::receive : si::none;
}
