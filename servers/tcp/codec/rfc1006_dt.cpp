/*
 * Cuts an outgoing message into DT packets and puts an incoming one together again. The sender
 * calls rfc1006_build_next_dt repeatedly, with *done carrying the position from one packet to the
 * next. The receiver calls rfc1006_gather_start once, then feeds bytes in pieces of any size; the
 * gather state moves from prefix to head to message body and back to the next prefix until the
 * last DT is complete. rfc1006_gather_expect then compares the body length with the one the caller
 * wants.
 */
#include "rfc1006_dt.h"

#include <algorithm>
#include <cstring>

#include "rfc1006_tpkt.h"

size_t rfc1006_build_next_dt(std::span<uint8_t> out, size_t tpdu_size, std::span<const uint8_t> head,
                             std::span<const uint8_t> body, size_t* done)
{
    const size_t total = head.size() + body.size();
    // 0 means either finished or refused; *done against the total tells which. The lower limit on
    // tpdu_size keeps the subtraction for room from wrapping.
    if (*done >= total || tpdu_size <= dt_prefix_len || tpdu_size > tpkt_max_len)
        return 0;
    const size_t rest = total - *done;
    const size_t room = tpdu_size - dt_prefix_len;
    const bool eot = rest <= room;
    const size_t n = eot ? rest : room;
    if (out.size() < dt_prefix_len + n)
        return 0;
    rfc1006_put_dt_prefix(out, n, eot);
    uint8_t* to = out.data() + dt_prefix_len;
    size_t left = n;
    if (*done < head.size()) {
        const size_t from_head = std::min(left, head.size() - *done);
        std::memcpy(to, head.data() + *done, from_head);
        to += from_head;
        left -= from_head;
    }
    if (left > 0) {
        // Position in the body after what the head supplied. With a 10-byte head, 30-byte body and
        // room for 20, the first DT starts at body byte 0 and the second, with *done at 20, at
        // byte 10.
        const size_t at = *done + (n - left) - head.size();
        std::memcpy(to, body.data() + at, left);
    }
    *done += n;
    return dt_prefix_len + n;
}

size_t rfc1006_build_next_dt(std::span<uint8_t> out, size_t tpdu_size,
                             std::span<const uint8_t> msg, size_t* done)
{
    return rfc1006_build_next_dt(out, tpdu_size, {}, msg, done);
}

void rfc1006_gather_start(rfc1006_gather& g, std::span<uint8_t> msg, size_t max_tpkt, size_t head_len)
{
    g = rfc1006_gather{};
    // Only the pointer is kept, so the caller's buffer must stay in place until gathering ends.
    g.msg = msg.data();
    g.msg_cap = msg.size();
    g.max_tpkt = max_tpkt;
    g.head_len = std::min(head_len, rfc1006_gather_head_max);
}

namespace {

rfc1006_outcome take_prefix(rfc1006_gather& g)
{
    const std::span<const uint8_t> pre(g.prefix, dt_prefix_len);
    size_t len = 0;
    // The first DT must hold the whole head behind its prefix.
    const size_t head_due = g.head_len - g.head_have;
    bool eot = false;
    const rfc1006_outcome o = dt_check_prefix(pre, dt_prefix_len + head_due, g.max_tpkt, &len, &eot);
    if (o != rfc1006_outcome::ok)
        return o;
    g.payload_left = len - dt_prefix_len;
    // Tested before any payload is copied, which is why the copy into msg needs no check of its
    // own. Head bytes go to g.head and do not count against the capacity.
    if (g.payload_left - head_due > g.msg_cap - g.msg_len)
        return rfc1006_outcome::message_too_long;
    g.last = eot;
    ++g.tpdus;
    return rfc1006_outcome::incomplete;
}

}  // namespace

// Once the state has left incomplete, further calls consume nothing. *used can be less than the
// input size: bytes behind the last DT are left for the caller.
rfc1006_outcome rfc1006_gather_feed(rfc1006_gather& g, std::span<const uint8_t> in, size_t* used)
{
    size_t pos = 0;
    while (g.state == rfc1006_outcome::incomplete && pos < in.size()) {
        if (g.prefix_have < dt_prefix_len) {
            const size_t n = std::min(dt_prefix_len - g.prefix_have, in.size() - pos);
            std::memcpy(g.prefix + g.prefix_have, in.data() + pos, n);
            g.prefix_have += n;
            pos += n;
            if (g.prefix_have < dt_prefix_len)
                break;
            g.state = take_prefix(g);
            if (g.state != rfc1006_outcome::incomplete)
                break;
        } else if (g.head_have < g.head_len) {
            const size_t n = std::min(g.head_len - g.head_have, in.size() - pos);
            std::memcpy(g.head + g.head_have, in.data() + pos, n);
            g.head_have += n;
            g.payload_left -= n;
            pos += n;
        } else {
            const size_t n = std::min(g.payload_left, in.size() - pos);
            std::memcpy(g.msg + g.msg_len, in.data() + pos, n);
            g.msg_len += n;
            g.payload_left -= n;
            pos += n;
        }
        // Tested right after the prefix too, so a DT without payload is finished without waiting
        // for another byte.
        if (g.prefix_have == dt_prefix_len && g.payload_left == 0) {
            if (g.last)
                g.state = rfc1006_outcome::ok;
            else
                g.prefix_have = 0;  // the next DT of the message follows
        }
    }
    *used = pos;
    return g.state;
}

// Reading no more than this many bytes never takes any of a following message: first the rest of
// the prefix, then the rest of that DT's payload, head included.
size_t rfc1006_gather_wanted(const rfc1006_gather& g)
{
    if (g.state != rfc1006_outcome::incomplete)
        return 0;
    if (g.prefix_have < dt_prefix_len)
        return dt_prefix_len - g.prefix_have;
    return g.payload_left;
}

// expected counts the body without the head; an unfinished or failed gather passes its own state
// through.
rfc1006_outcome rfc1006_gather_expect(const rfc1006_gather& g, size_t expected)
{
    if (g.state != rfc1006_outcome::ok)
        return g.state;
    if (g.msg_len < expected)
        return rfc1006_outcome::data_incomplete;
    if (g.msg_len > expected)
        return rfc1006_outcome::message_too_long;
    return rfc1006_outcome::ok;
}
