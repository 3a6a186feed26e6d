/*
 * Moves telegrams across the serial line with the 3964R handshake: STX, a DLE in answer, the
 * framed block, then a closing DLE. p3964_send and p3964_receive own the repetitions and the
 * counting, while send_block and receive_once each make a single attempt. Their settings come from
 * p3964_in_force, which p3964_open fills, so opening comes first. When both sides start at once,
 * the sender can take the PLC's telegram, drop it and try again. qx_sync uses the receive path to
 * empty the line and leaves the counters at zero.
 */
#include "p3964.h"

#include <cstdio>

#include "frame3964.h"
#include "log.h"
#include "result_codes.h"
#include "serial_port.h"
#include "tick_timer.h"

p3964_params p3964_in_force;
bool (*p3964_attempt_hook)() = nullptr;

namespace {

// Positive, so p3964_send can tell it from 0 and from the negative failure codes; it never leaves
// that function.
inline constexpr int conflict_yield = 20;
// A line that never goes quiet must not hold the server: bounds on what is
// drained before STX, on conflicts yielded per telegram and on stray
// telegrams thrown away per cleaning.
inline constexpr int drain_limit = 4096;
inline constexpr int conflicts_per_try = 16;
inline constexpr int sync_telegram_limit = 64;
// Characters one received block may take, dropped DLE pairs included.
inline constexpr int block_char_limit = 2 * frame_max;

struct line_counters {
    uint64_t sent = 0;
    uint64_t send_err = 0;
    uint64_t recv = 0;
    uint64_t recv_err = 0;
};
line_counters counters;

// last_length can exceed the 600 bytes kept here, so a reader has to bound its index by both.
uint8_t last_telegram[600];
int last_length = 0;

const p3964_params& P() { return p3964_in_force; }

bool attempt_starts()
{
    return p3964_attempt_hook == nullptr || p3964_attempt_hook();
}

// The PLC won the conflict: take its telegram, acknowledge it, drop it.
void receive_and_drop()
{
    if (P().debug > 6) std::printf("p3964-Receive-clear");
    serial_write_char(ch_dle);
    // No room for data: every data byte is dropped, the check runs on.
    frame_receiver rx(nullptr, 0);
    for (int k = 0;; ++k) {
        int c = serial_read_char(P().zvz);
        if (c < 0 || k >= block_char_limit) {
            serial_write_char(ch_nak);
            return;
        }
        if (rx.take(static_cast<uint8_t>(c)) == frame_step::ended) break;
    }
    if (P().bcc) {
        int c = serial_read_char(P().zvz);
        if (c < 0 || c != rx.check) {
            serial_write_char(ch_nak);
            return;
        }
    }
    serial_write_char(ch_dle);
}

int send_block(const uint8_t* telegram, int n)
{
    uint8_t block[frame_max];
    const int len = frame_build(telegram, n, P().bcc, block, sizeof block);
    if (len < 0) return -1;
    // The drain's 1 ms time-out is below one tick: as a tick timer it has
    // run out at its first look, so only what is already there is taken.
    for (int k = 0; k < drain_limit && serial_read_char(0) >= 0; ++k) {
    }
    serial_write_char(ch_stx);
    int c = serial_read_char(P().qvz);
    if (c < 0) {
        serial_reopen();
        return c;
    }
    // A second STX is an initiation conflict. With mmode 1 it costs an attempt, and p3964_send
    // starts over with its own STX if any remain; otherwise the PLC's telegram is let through
    // first.
    if (c == ch_stx) return P().mmode == 1 ? RET_REACTION_ERROR : conflict_yield;
    if (c != ch_dle) return RET_REACTION_ERROR;
    serial_write_block(block, len);
    c = serial_read_char(P().qvz);
    if (c == ch_dle) return 0;
    // Whatever else comes back, a time-out included, is answered with NAK and reported under one
    // code.
    serial_write_char(ch_nak);
    return RET_SERIAL_SEND_TIMEOUT;
}

int receive_once(uint8_t* buffer, int capacity, int* length, int wait_ms)
{
    if (P().debug > 6) std::printf("p3964-Receive-One");
    *length = 0;
    const int64_t deadline_ticks = wait_ms;
    tick_timer t;
    timer_set(&t, deadline_ticks);
    // The wait for STX is built from reads of zvz ms with the timer looked at in between, so it
    // can overrun wait_ms by about one read. Only a plain time-out keeps it going; a line error
    // ends the attempt with its own code.
    int c = serial_read_char(P().zvz);
    while (c == serial_timeout && (wait_ms <= 0 || timer_read(&t) > 0)) c = serial_read_char(P().zvz);
    if (c < 0) return c;
    if (c != ch_stx) {
        serial_write_char(ch_nak);
        return -1;
    }
    serial_write_char(ch_dle);
    frame_receiver rx(buffer, capacity);
    for (int k = 0;; ++k) {
        c = serial_read_char(P().zvz);
        // A frame that never ends is cut off by count, since a steady stream of characters would
        // never run into the zvz time-out.
        if (c < 0 || k >= capacity + block_char_limit) {
            serial_write_char(ch_nak);
            return RET_3964_ZVZ;
        }
        frame_step s = rx.take(static_cast<uint8_t>(c));
        if (s == frame_step::overflow) return -3;
        if (s == frame_step::ended) break;
    }
    if (P().bcc) {
        c = serial_read_char(P().zvz);
        if (c < 0) {
            serial_write_char(ch_nak);
            return RET_3964_BCC_TIMEOUT;
        }
        if (c != rx.check) {
            serial_write_char(ch_nak);
            return -4;
        }
    }
    serial_write_char(ch_dle);
    *length = rx.len;
    return 0;
}

}  // namespace

int p3964_open(const char* port, int baud, char parity, char flow, const p3964_params& params, int trace)
{
    p3964_in_force = params;
    return serial_open(port, baud, parity, flow, trace);
}

void p3964_close() { serial_close(); }

int p3964_send(const uint8_t* telegram, int n)
{
    if (P().debug > 6) std::printf("p3964-Send");
    int result = 0;
    int conflicts = 0;
    // Yielded conflicts do not advance i. With tds 6 the first 95 are free; from the 96th on each
    // one costs an attempt, so a line in constant conflict ends after 101.
    for (int i = 0; i < P().tds;) {
        if (!attempt_starts()) {
            result = p3964_abandoned;
            break;
        }
        result = send_block(telegram, n);
        if (result == conflict_yield) {
            receive_and_drop();
            if (++conflicts < conflicts_per_try * P().tds) continue;
            result = RET_REACTION_ERROR;
        }
        ++counters.sent;
        if (result == 0) break;
        ++counters.send_err;
        ++i;
        if (i >= P().tds) serial_write_char(ch_nak);
    }
    if (P().debug > 8) std::printf("p3964-Send ended with %i\n", result);
    return result;
}

int p3964_receive(uint8_t* buffer, int capacity, int* length, int wait_ms)
{
    if (P().debug > 6) std::printf("p3964-Receive");
    int result = 0;
    // Each attempt waits for its own STX, so a silent line costs about tdr times wait_ms: 6
    // attempts of 2000 ms take some 12 s.
    for (int a = 1; a <= P().tdr; ++a) {
        if (!attempt_starts()) {
            result = p3964_abandoned;
            break;
        }
        result = receive_once(buffer, capacity, length, wait_ms);
        ++counters.recv;
        if (result == 0) {
            last_length = *length;
            for (int k = 0; k < *length && k < static_cast<int>(sizeof last_telegram); ++k) last_telegram[k] = buffer[k];
            break;
        }
        ++counters.recv_err;
    }
    if (P().debug > 8) std::printf("p3964-Receive ended with %i\n", result);
    return result;
}

int p3964_counters(uint8_t* sent, uint8_t* send_err, uint8_t* recv, uint8_t* recv_err, char mode)
{
    *sent = static_cast<uint8_t>(counters.sent);
    *send_err = static_cast<uint8_t>(counters.send_err);
    *recv = static_cast<uint8_t>(counters.recv);
    *recv_err = static_cast<uint8_t>(counters.recv_err);
    if (mode == 'R') counters = line_counters{};
    return 0;
}

void qx_sync()
{
    if (P().debug != 0) log_printf('T', "--- qx_sync ---> ");
    uint8_t scratch[600];
    int len = 0;
    // Quiet means that one p3964_receive failed in all its attempts, not that a single read timed
    // out.
    for (int k = 0; k < sync_telegram_limit && p3964_receive(scratch, sizeof scratch, &len, 200) == 0; ++k) {
    }
    if (P().debug != 0) log_printf('T', "qx_sync beendet\n");
    uint8_t a, b, c, d;
    // Clears what the cleaning counted, so it is not charged to the next job.
    p3964_counters(&a, &b, &c, &d, 'R');
}

int p3964_last_length() { return last_length; }
const uint8_t* p3964_last_telegram() { return last_telegram; }
