// Assembly of one AS511 answer frame, fed one received character (or one
// time-out) at a time. The frame opens with STX (answered with DLE ACK)
// or with DLE NAK; DLE DLE stands for one DLE, DLE and any other
// character or a time-out ends it; at 1024 stored characters it is cut
// and the rest belongs to the next answer.
#pragma once

#include <cstdint>

inline constexpr int AS511_FRAME_MAX = 1024;
// Characters dropped after a wrong first character before giving up, so
// that a line that never falls silent cannot hold the server.
inline constexpr int AS511_DRAIN_MAX = 2048;

enum class as511_frame_step {
    read_more,           // read the next character
    send_ack_read_more,  // send DLE ACK, then read the next character
    complete,            // send DLE ACK; the frame is in data[0..length)
    rejected,            // no frame: the answer fails
};

struct as511_frame {
    uint8_t data[AS511_FRAME_MAX];
    int length;
    int state;
    int dropped;
};

void as511_frame_start(as511_frame* f);
// c: the character 0..255, or negative when none came.
as511_frame_step as511_frame_feed(as511_frame* f, int c);
// How long to wait for the next character.
int as511_frame_wait_ms(const as511_frame* f);
// The answer's result once complete: the length, or -1 when empty.
int as511_frame_result(const as511_frame* f);
