// The AS511 exchanges over the session's line: connection set-up,
// answer frames, memory read and write, block and system parameters.
// Every wait is for one character: 2000 ms for the first of an answer,
// 220 ms for each further one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as511_session.h"

// Discards input, sends STX and expects DLE ACK. 0, or 1 after a break
// and a reopened port.
int as511_connect(as511_session* s);
// Receives one answer frame into s->frame. Its length 1..1024, or -1.
int as511_response(as511_session* s);
// Reads memory addresses start..stop inclusive. The data behind the
// answer's leading bytes go to dest (they are taken out before the
// closing frame overwrites the receive buffer). >= 0 or -1.
int hole_von_agspeicher(as511_session* s, uint32_t start, uint32_t stop, uint8_t* dest,
                        size_t dest_cap);
// Writes n bytes to memory from start on. >= 0 or -1.
int memory_write(as511_session* s, uint32_t start, const uint8_t* data, size_t n);
// Asks for the address and length of block number of type (1 DB, 12 DX).
// >= 0 with *out filled, or -1.
int hole_bausteinparameter(as511_session* s, uint8_t type, uint8_t number,
                           as511_block_entry* out);
// Brings the cached PLC description up to date: 0 or more when it is
// valid or the PLC's answer was unusable (then it stays not valid), -1
// when the PLC refused the request.
int read_system_parameters(as511_session* s);
