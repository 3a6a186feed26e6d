/*
 * Writes the connection request that names both TSAPs, and tests the confirm that comes back
 * against the same two TSAPs. The request is laid out in one go after a size check. The confirm is
 * tested in stages: fixed header first, then a walk over its parameters, then the checks that need
 * the whole walk. The first failing test decides the outcome, and the caller's TPDU size is
 * written only when all have passed.
 */
#include "rfc1006_connect.h"

#include <cstring>

#include "byte_order.h"
#include "rfc1006_tpkt.h"

namespace {

constexpr size_t cr_fixed_len = 18;   // TPKT, CR header, C0 and the two TSAP headers
constexpr size_t cc_params_at = 11;

// Lengths must already be equal. The empty case is settled first because an empty span may hold a
// null pointer, which memcmp must not be given.
bool same_bytes(const uint8_t* a, std::span<const uint8_t> b)
{
    return b.empty() || std::memcmp(a, b.data(), b.size()) == 0;
}

}  // namespace

size_t rfc1006_build_cr(std::span<uint8_t> out, std::span<const uint8_t> local_tsap,
                        std::span<const uint8_t> remote_tsap)
{
    const size_t l = local_tsap.size();
    const size_t r = remote_tsap.size();
    const size_t total = cr_fixed_len + l + r;
    // With both TSAPs at most 16 bytes the total is at most 50, so the length bytes written below
    // cannot overflow.
    if (l > cotp_tsap_max || r > cotp_tsap_max || out.size() < total)
        return 0;
    uint8_t* p = out.data();
    tpkt_put_header(p, total);
    // The length indicator counts neither the four TPKT bytes nor itself: two 2-byte TSAPs make 22
    // bytes in total and 17 here, the l + r + 13 that the confirm is held to as well.
    p[4] = static_cast<uint8_t>(total - 5);
    p[5] = 0xE0;
    put_be16(p + 6, 0);  // destination reference
    put_be16(p + 8, 0);  // source reference
    p[10] = 0x00;        // class 0
    p[11] = 0xC0;
    p[12] = 0x01;
    p[13] = cotp_cr_tpdu_code;
    p[14] = 0xC1;
    p[15] = static_cast<uint8_t>(l);
    if (l)
        std::memcpy(p + 16, local_tsap.data(), l);
    p[16 + l] = 0xC2;
    p[17 + l] = static_cast<uint8_t>(r);
    if (r)
        std::memcpy(p + 18 + l, remote_tsap.data(), r);
    return total;
}

rfc1006_outcome rfc1006_check_cc(std::span<const uint8_t> packet, const rfc1006_cc_expect& expect,
                                 rfc1006_tpdu_size* tpdu)
{
    if (packet.size() < tpkt_header_len)
        return rfc1006_outcome::cc_cut_short;
    if (packet[0] != 0x03 || packet[1] != 0x00)
        return rfc1006_outcome::not_tpkt;
    const size_t len = get_be16(packet.data() + 2);
    // Parameters are read up to the TPKT length, never past the bytes we hold.
    if (len > packet.size() || len < cc_params_at)
        return rfc1006_outcome::cc_cut_short;
    // From here bytes 4 to 10 can be read without further tests, since len is at least 11 and lies
    // within the packet.
    const uint8_t li = packet[4];
    if (li == 0xFF)
        return rfc1006_outcome::cc_bad_li;
    if (packet[5] != 0xD0)
        return rfc1006_outcome::cc_not_cc;
    if (expect.check_dst_ref && get_be16(packet.data() + 6) != 0)
        return rfc1006_outcome::cc_bad_dst_ref;

    const size_t l = expect.local_tsap.size();
    const size_t r = expect.remote_tsap.size();
    bool have_size = false, have_calling = false, have_called = false;
    rfc1006_tpdu_size found;
    size_t i = cc_params_at;
    while (i < len) {
        const uint8_t code = packet[i];
        if (code != 0xC0 && code != 0xC1 && code != 0xC2) {
            if (expect.unknown_byte)
                expect.unknown_byte(expect.ctx, code);
            // Only this one byte is skipped, not a length behind it, so the byte that follows is
            // looked at as a possible code.
            ++i;
            continue;
        }
        if (i + 2 > len)
            return rfc1006_outcome::cc_param_cut;
        const size_t plen = packet[i + 1];
        // The value must end within the TPKT length before it is touched; a length byte of 5 with
        // three bytes left ends here.
        if (i + 2 + plen > len)
            return rfc1006_outcome::cc_param_cut;
        const uint8_t* value = packet.data() + i + 2;
        if (code == 0xC0) {
            // The range also bounds the shift below: code 10 gives 1024, and 12 gives the largest
            // size, 4096.
            if (plen != 1 || value[0] < 7 || value[0] > 12)
                return rfc1006_outcome::cc_bad_tpdu_size;
            found.code = value[0];
            found.size = 1u << value[0];
            have_size = true;
        } else if (code == 0xC1) {
            if (plen != l || !same_bytes(value, expect.local_tsap))
                return rfc1006_outcome::cc_bad_calling_tsap;
            have_calling = true;
        } else {
            if (plen != r || !same_bytes(value, expect.remote_tsap))
                return rfc1006_outcome::cc_bad_called_tsap;
            have_called = true;
        }
        i += 2 + plen;
    }
    if (li != l + r + 13)
        return rfc1006_outcome::cc_bad_li;
    // Order and repetition of the parameters are free: each one present must pass its own test,
    // and a repeated C0 replaces the earlier size.
    if (!have_size || !have_calling || !have_called)
        return rfc1006_outcome::cc_param_missing;
    *tpdu = found;
    return rfc1006_outcome::ok;
}
