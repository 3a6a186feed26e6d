// One connection of the emulated PLC: COTP connect, DT TPDUs, and the
// fetch/write telegrams or S7 PDUs they carry, answered from the DB memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "s7_plc_options.h"

// Byte i of DB n as the emulator (and our snap7 script) fill it.
inline uint8_t plc_pattern(int db, size_t i)
{
    return static_cast<uint8_t>(7 * i + (i >> 8) + db);
}

struct plc_memory {
    std::map<int, std::vector<uint8_t>> dbs;
};

struct plc_session {
    int fd = -1;
    int id = 0;
    std::vector<uint8_t> in;       // received, not yet handled
    std::vector<uint8_t> out;      // to send
    size_t out_sent = 0;
    bool connected = false;        // CC sent
    size_t tpdu_size = 1024;       // decided in the CC
    size_t pdu_size = 0;           // granted in the setup; 0 before it
    std::vector<uint8_t> message;  // DT payloads of the message being gathered
    int packets = 0;
    // Bytes of out from pos on wait until the time (ms of the monotonic clock).
    struct hold {
        size_t pos;
        int64_t until_ms;
    };
    std::vector<hold> holds;
    int64_t next_empty_dt_ms = 0;  // --empty-dts: when the next one is due; 0 none
};

int64_t plc_now_ms();
// Bytes of s.out that may go out now (from out_sent on), after the holds.
size_t plc_session_sendable(plc_session& s, int64_t now_ms);
// Queues the empty DT that is due, if one is; true while the session trickles.
bool plc_session_trickle(plc_session& s, int64_t now_ms, const plc_options& opt);
// All of out has gone: holds move with the buffer's start.
void plc_session_sent_all(plc_session& s);

// Handles every complete packet in s.in and queues the answers in s.out.
// Returns false when the connection is to be closed (fault knob or bad input).
bool plc_session_handle(plc_session& s, plc_memory& mem, const plc_options& opt, FILE* trace);
