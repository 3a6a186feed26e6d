#include "rfc1006_dt.h"

#include <algorithm>
#include <cstring>

#include "rfc1006_tpkt.h"

size_t rfc1006_build_next_dt(std::span<uint8_t> out, size_t tpdu_size,
                             std::span<const uint8_t> msg, size_t* done)
{
    if (*done >= msg.size() || tpdu_size <= dt_prefix_len || tpdu_size > tpkt_max_len)
        return 0;
    const size_t rest = msg.size() - *done;
    const size_t room = tpdu_size - dt_prefix_len;
    const bool eot = rest <= room;
    const size_t n = eot ? rest : room;
    if (out.size() < dt_prefix_len + n)
        return 0;
    rfc1006_put_dt_prefix(out, n, eot);
    std::memcpy(out.data() + dt_prefix_len, msg.data() + *done, n);
    *done += n;
    return dt_prefix_len + n;
}

void rfc1006_gather_start(rfc1006_gather& g, std::span<uint8_t> msg, size_t max_tpkt)
{
    g = rfc1006_gather{};
    g.msg = msg.data();
    g.msg_cap = msg.size();
    g.max_tpkt = max_tpkt;
}

namespace {

rfc1006_outcome take_prefix(rfc1006_gather& g)
{
    const std::span<const uint8_t> head(g.prefix, dt_prefix_len);
    size_t len = 0;
    rfc1006_outcome o = tpkt_check_head(head, dt_prefix_len, g.max_tpkt, &len);
    if (o != rfc1006_outcome::ok)
        return o;
    bool eot = false;
    o = dt_check_header(head, &eot);
    if (o != rfc1006_outcome::ok)
        return o;
    g.payload_left = len - dt_prefix_len;
    if (g.payload_left > g.msg_cap - g.msg_len)
        return rfc1006_outcome::message_too_long;
    g.last = eot;
    ++g.tpdus;
    return rfc1006_outcome::incomplete;
}

}  // namespace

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
        } else {
            const size_t n = std::min(g.payload_left, in.size() - pos);
            std::memcpy(g.msg + g.msg_len, in.data() + pos, n);
            g.msg_len += n;
            g.payload_left -= n;
            pos += n;
        }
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

size_t rfc1006_gather_wanted(const rfc1006_gather& g)
{
    if (g.state != rfc1006_outcome::incomplete)
        return 0;
    if (g.prefix_have < dt_prefix_len)
        return dt_prefix_len - g.prefix_have;
    return g.payload_left;
}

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
