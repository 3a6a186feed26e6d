// The connection states by name, and what each waits for on its socket:
// the pass's wait registers that interest, so no other code decodes state
// numbers for it.
#pragma once

#include <cstdint>
#include <span>

enum class socket_interest : uint8_t {
    none,     // a timer or the next pass ends the state
    connect,  // the end of a connect (the socket becomes writable)
    send,     // room to send; input too, unless the send waits for room
    receive,  // input, unless the stream has ended
};

struct conn_state_info {
    int32_t state;
    const char* name;
    socket_interest interest;
    bool goes_on_at_once;  // its step has work without waiting for the socket
    bool answer_due;       // the PLC's answer to a request sent is awaited
};

std::span<const conn_state_info> conn_states();
// The state's row, or null for a number that is no state.
const conn_state_info* conn_state_row(int32_t state);
// Its name, or "?".
const char* conn_state_name(int32_t state);
socket_interest conn_state_interest(int32_t state);
