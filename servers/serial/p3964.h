// 3964R line procedure on the serial port: one telegram out with
// repetitions and initiation conflicts, one telegram in with repetitions,
// the line cleaning, and the line counters.
#pragma once

#include <cstdint>

struct p3964_params {
    int tds = 6;     // send attempts per telegram
    int tdr = 6;     // receive attempts per telegram
    int mmode = 0;   // 1: this side wins an initiation conflict
    int zvz = 220;   // ms per further character
    int qvz = 2000;  // ms for the DLE after STX and after the block
    int debug = 0;
    bool bcc = true;
};
extern p3964_params p3964_in_force;

// Called at the start of every send and receive attempt (the job loop
// serves the clients' mailbox there); may be null. false: the job the
// telegram belongs to is gone, the attempt is not made and the call ends
// with p3964_abandoned.
extern bool (*p3964_attempt_hook)();
inline constexpr int p3964_abandoned = -1;

int p3964_open(const char* port, int baud, char parity, char flow, const p3964_params& params, int trace);
void p3964_close();
// 0, or -1 (block too long), -55..-58, -67, -68.
int p3964_send(const uint8_t* telegram, int n);
// 0 with *length set, or -55..-58, -1, -3, -4, -85, -86. wait_ms <= 0: no limit.
int p3964_receive(uint8_t* buffer, int capacity, int* length, int wait_ms);
// Low 8 bits of each counter; mode 'R' then clears them.
int p3964_counters(uint8_t* sent, uint8_t* send_err, uint8_t* recv, uint8_t* recv_err, char mode);
// Throws away whatever the PLC sends until the line is quiet.
void qx_sync();
// Length of the last telegram received (the start-up dump shows it).
int p3964_last_length();
const uint8_t* p3964_last_telegram();
