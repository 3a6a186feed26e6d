// Messages carried in data TPDUs: a sender splits a message into DTs of at
// most the negotiated TPDU size; a receiver gathers the DT payloads of one
// message as bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rfc1006_outcome.h"

// Builds the next DT of msg from *done on: as many bytes as fit into a
// TPKT of tpdu_size, with EOT when the rest fits. Advances *done and
// returns the TPKT length (0 when out cannot hold it, tpdu_size leaves no
// room for data, or nothing is left to send).
size_t rfc1006_build_next_dt(std::span<uint8_t> out, size_t tpdu_size,
                             std::span<const uint8_t> msg, size_t* done);

// Gathers the payloads of the DTs of one message into a caller's buffer.
// The caller feeds whatever it received; the gatherer consumes bytes only
// up to the end of the message, so what follows stays with the caller.
struct rfc1006_gather {
    uint8_t* msg = nullptr;
    size_t msg_cap = 0;
    size_t max_tpkt = 0;
    size_t msg_len = 0;        // payload bytes gathered so far
    uint8_t prefix[7] = {};
    size_t prefix_have = 0;    // bytes of the current DT prefix received
    size_t payload_left = 0;   // payload bytes of the current DT still due
    bool last = false;         // the current DT carries EOT
    size_t tpdus = 0;          // DTs started
    rfc1006_outcome state = rfc1006_outcome::incomplete;
};

// Starts gathering into msg; TPKTs above max_tpkt are refused.
void rfc1006_gather_start(rfc1006_gather& g, std::span<uint8_t> msg, size_t max_tpkt);

// Feeds received bytes. *used gets the count consumed. Returns incomplete
// while the message goes on, ok once its last DT is in, or the fault; a
// fault stays until the next start.
rfc1006_outcome rfc1006_gather_feed(rfc1006_gather& g, std::span<const uint8_t> in, size_t* used);

// Bytes to ask the socket for next: never past the end of the current DT,
// so that no byte of the next message is read. 0 once the message ended.
size_t rfc1006_gather_wanted(const rfc1006_gather& g);

// After ok: incomplete data when fewer than expected payload bytes came.
rfc1006_outcome rfc1006_gather_expect(const rfc1006_gather& g, size_t expected);
