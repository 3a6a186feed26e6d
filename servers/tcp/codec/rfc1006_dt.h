// Messages carried in data TPDUs: a sender splits a message into DTs of at
// most the negotiated TPDU size; a receiver gathers the DT payloads of one
// message as bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rfc1006_outcome.h"

// Builds the next DT of a message in two parts, head then body, from
// *done on (counted over both): as many bytes as fit into a TPKT of
// tpdu_size, with EOT when the rest fits. Advances *done and returns the
// TPKT length (0 when out cannot hold it, tpdu_size leaves no room for
// data, or nothing is left to send).
size_t rfc1006_build_next_dt(std::span<uint8_t> out, size_t tpdu_size, std::span<const uint8_t> head,
                             std::span<const uint8_t> body, size_t* done);
// The same for a message in one piece.
size_t rfc1006_build_next_dt(std::span<uint8_t> out, size_t tpdu_size,
                             std::span<const uint8_t> msg, size_t* done);

inline constexpr size_t rfc1006_gather_head_max = 16;

// Gathers the payloads of the DTs of one message into a caller's buffer.
// The caller feeds whatever it received; the gatherer consumes bytes only
// up to the end of the message, so what follows stays with the caller.
// A message may begin with a head of its own (a fetch answer's
// acknowledgement): the first DT must carry all of it, and it is kept
// here rather than in the caller's buffer.
struct rfc1006_gather {
    uint8_t* msg = nullptr;
    size_t msg_cap = 0;
    size_t max_tpkt = 0;
    size_t msg_len = 0;        // payload bytes gathered into msg so far
    uint8_t head[rfc1006_gather_head_max] = {};
    size_t head_len = 0;
    size_t head_have = 0;
    uint8_t prefix[7] = {};
    size_t prefix_have = 0;    // bytes of the current DT prefix received
    size_t payload_left = 0;   // payload bytes of the current DT still due
    bool last = false;         // the current DT carries EOT
    size_t tpdus = 0;          // DTs started
    rfc1006_outcome state = rfc1006_outcome::incomplete;
};

// Starts gathering into msg; TPKTs above max_tpkt are refused. head_len
// (at most rfc1006_gather_head_max) bytes of head come first.
void rfc1006_gather_start(rfc1006_gather& g, std::span<uint8_t> msg, size_t max_tpkt, size_t head_len = 0);

// Feeds received bytes. *used gets the count consumed. Returns incomplete
// while the message goes on, ok once its last DT is in, or the fault; a
// fault stays until the next start.
rfc1006_outcome rfc1006_gather_feed(rfc1006_gather& g, std::span<const uint8_t> in, size_t* used);

// True while the next bytes due are a DT prefix (none of the DT is in).
inline bool rfc1006_gather_at_prefix(const rfc1006_gather& g)
{
    return g.state == rfc1006_outcome::incomplete && g.prefix_have == 0;
}

// Bytes to ask the socket for next: never past the end of the current DT,
// so that no byte of the next message is read. 0 once the message ended.
size_t rfc1006_gather_wanted(const rfc1006_gather& g);

// After ok: incomplete data when fewer than expected payload bytes came
// into msg (the head not counted).
rfc1006_outcome rfc1006_gather_expect(const rfc1006_gather& g, size_t expected);
