/*
 * Writes and checks the TPKT header and the DT header behind it. The checks go from the outside
 * in, TPKT bytes and length first, then the COTP fields, and the first test that fails decides the
 * outcome. Everything works on the caller's bytes, with no state between calls.
 */
#include "rfc1006_tpkt.h"

#include "byte_order.h"

void tpkt_put_header(uint8_t* out, size_t total_len)
{
    out[0] = 0x03;
    out[1] = 0x00;
    put_be16(out + 2, static_cast<uint32_t>(total_len));
}

size_t rfc1006_put_dt_prefix(std::span<uint8_t> out, size_t payload_len, bool eot)
{
    // The largest payload is 65535 - 7 = 65528 bytes; one more would not fit the 16-bit length
    // field.
    if (out.size() < dt_prefix_len || payload_len > tpkt_max_len - dt_prefix_len)
        return 0;
    tpkt_put_header(out.data(), dt_prefix_len + payload_len);
    out[4] = 0x02;
    out[5] = 0xF0;
    out[6] = eot ? dt_eot : 0x00;
    return dt_prefix_len;
}

rfc1006_outcome tpkt_check_head(std::span<const uint8_t> head, size_t min_len, size_t max_len,
                                size_t* len)
{
    if (head.size() < tpkt_header_len)
        return rfc1006_outcome::incomplete;
    if (head[0] != 0x03 || head[1] != 0x00)
        return rfc1006_outcome::not_tpkt;
    size_t n = get_be16(head.data() + 2);
    *len = n;
    // The second test holds even when a caller passes a min_len below 4. *len is already set here,
    // so a refused length can still be read.
    if (n < min_len || n < tpkt_header_len)
        return rfc1006_outcome::tpkt_too_short;
    if (n > max_len)
        return rfc1006_outcome::tpkt_too_long;
    return rfc1006_outcome::ok;
}

rfc1006_outcome dt_check_header(std::span<const uint8_t> packet, bool* eot)
{
    size_t len = 0;
    rfc1006_outcome o = tpkt_check_head(packet, dt_prefix_len, tpkt_max_len, &len);
    if (o != rfc1006_outcome::ok)
        return o;
    if (packet.size() < dt_prefix_len)
        return rfc1006_outcome::incomplete;
    // The length indicator does not count itself: with LI 2 the header ends at 4 + 1 + 2 = 7,
    // which a TPKT of 7 just holds.
    if (tpkt_header_len + 1 + packet[4] > len)
        return rfc1006_outcome::cotp_outside_tpdu;
    if (packet[4] != 0x02 || packet[5] != 0xF0 || (packet[6] & 0x7F) != 0)
        return rfc1006_outcome::not_dt;
    *eot = packet[6] == dt_eot;
    return rfc1006_outcome::ok;
}

rfc1006_outcome dt_check_prefix(std::span<const uint8_t> prefix, size_t min_len, size_t max_len, size_t* len,
                                bool* eot)
{
    rfc1006_outcome o = tpkt_check_head(prefix, min_len, max_len, len);
    if (o != rfc1006_outcome::ok)
        return o;
    // Seven bytes are enough here, because the header check compares LI with the length field, not
    // with the size of the span.
    return dt_check_header(prefix, eot);
}
