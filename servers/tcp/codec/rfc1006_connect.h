// ISO transport connection set-up: the connection request (CR) we send and
// the tests of the connection confirm (CC) that the PLC answers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rfc1006_outcome.h"

inline constexpr size_t cotp_tsap_max = 16;
inline constexpr uint8_t cotp_cr_tpdu_code = 0x0A;  // we propose 2^10 = 1024 octets

// Builds TPKT + CR naming the calling (local) and called (remote) TSAP:
// 18 + l + r bytes. TSAPs are text characters without terminator on
// RFC1006 links, the two TSAP bytes on S7-COM links. Returns the length,
// or 0 when a TSAP is longer than 16 bytes or out is too small.
size_t rfc1006_build_cr(std::span<uint8_t> out, std::span<const uint8_t> local_tsap,
                        std::span<const uint8_t> remote_tsap);

struct rfc1006_cc_expect {
    std::span<const uint8_t> local_tsap;
    std::span<const uint8_t> remote_tsap;
    bool check_dst_ref;  // RFC1006 links: the CC must echo source reference 0
    // Called with each byte that is no known parameter (reported in the log).
    void (*unknown_byte)(void* ctx, uint8_t byte) = nullptr;
    void* ctx = nullptr;
};

struct rfc1006_tpdu_size {
    uint8_t code = 0;   // 7..12
    uint32_t size = 0;  // 2^code octets
};

// The tests of a CC in packet (the whole TPKT as received), in their order:
// 03 00; LI not 0xFF and code D0; destination reference when asked; the
// parameters from byte 11 to the TPKT length (C0 TPDU size, C1 calling
// TSAP, C2 called TSAP; any other byte is reported and skipped); LI equal
// to l + r + 13 and all three parameters present. On ok, *tpdu holds the
// size the PLC decided on.
rfc1006_outcome rfc1006_check_cc(std::span<const uint8_t> packet, const rfc1006_cc_expect& expect,
                                 rfc1006_tpdu_size* tpdu);
