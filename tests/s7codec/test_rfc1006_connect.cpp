/*
 * Tests both halves of the connection setup: building the connect request (CR) and checking the
 * confirm (CC) that answers it. The confirm tests start from one good packet and change a single
 * octet or parameter, so that each row points at one check. The same functions serve
 * eight-character text TSAPs and two-octet S7 TSAPs; the caller chooses whether the destination
 * reference counts.
 */
#include <gtest/gtest.h>

#include "bytes.h"
#include "rfc1006_connect.h"

namespace {

const bytes_t local = text("QXTCP0WR");
const bytes_t remote = text("REMOTEWR");

// A confirm as a CP answers our CR: the same parameters, TPDU 512.
bytes_t good_cc()
{
    // The octets add up to 34 (hex 22): 4 for TPKT, 7 for the fixed CC part, 3 for the TPDU size
    // and 10 for each TSAP. The LI is 29 (hex 1D), as it leaves out the TPKT head and itself. The
    // size code is an exponent: 9 means 512.
    return hex("03 00 00 22 1D D0 00 00 00 01 00 C0 01 09 C1 08") + local + hex("C2 08") + remote;
}

// Works on a copy, so the good packet stays usable for the next row. The position must lie inside
// the packet, and length fields are not adjusted.
bytes_t with(bytes_t b, size_t at, uint8_t value)
{
    b[at] = value;
    return b;
}

TEST(Rfc1006Connect, RequestForTextTsapsIsThe34Bytes)
{
    uint8_t out[64];
    const size_t n = rfc1006_build_cr(out, local, remote);
    const bytes_t expected =
        hex("03 00 00 22 1D E0 00 00 00 00 00 C0 01 0A C1 08") + local + hex("C2 08") + remote;
    EXPECT_EQ(dump(bytes_t(out, out + n)), dump(expected));
}

TEST(Rfc1006Connect, RequestForS7TsapsIs22Bytes)
{
    uint8_t out[64];
    // 4 + 7 + 3 + 4 + 4 gives 22 octets, hex 16, and an LI of 17, hex 11.
    const size_t n = rfc1006_build_cr(out, hex("01 00"), hex("03 02"));
    EXPECT_EQ(dump(bytes_t(out, out + n)),
              "03 00 00 16 11 E0 00 00 00 00 00 C0 01 0A C1 02 01 00 C2 02 03 02");
}

TEST(Rfc1006Connect, RequestRefusedWhenTsapTooLongOrBufferSmall)
{
    uint8_t out[64];
    // A TSAP may have 16 characters but not 17. Two of 16 give 4 + 7 + 3 + 18 + 18 = 50 octets.
    // The last call offers 33 octets for a request of 34 and gets 0, not a shortened packet.
    EXPECT_EQ(rfc1006_build_cr(out, text("0123456789ABCDEFG"), remote), 0u);
    EXPECT_EQ(rfc1006_build_cr(out, text("0123456789ABCDEF"), text("0123456789ABCDEF")), 50u);
    EXPECT_EQ(rfc1006_build_cr(std::span<uint8_t>(out, 33), local, remote), 0u);
}

struct cc_case {
    const char* name;
    bytes_t packet;
    bool check_dst_ref;
    rfc1006_outcome outcome;
    // Compared only in rows whose outcome is ok.
    uint32_t tpdu_size;
};

TEST(Rfc1006Connect, ConfirmTests)
{
    const bytes_t cc = good_cc();
    // The lengths agree with each other here, 37 octets and an LI of 32. The packet is still
    // refused, because the LI has to be the 29 that the three expected parameters give.
    const bytes_t four_params = hex("03 00 00 25 20 D0 00 00 00 01 00 C0 01 09 C1 08") + local +
                                hex("C2 08") + remote + hex("C3 01 00");
    // Three zero octets take the place of the size parameter, so that all lengths stay right.
    // Unknown octets are passed over one at a time, so both TSAPs are still found and only the
    // size is missing.
    const bytes_t no_size = hex("03 00 00 22 1D D0 00 00 00 01 00 00 00 00 C1 08") + local +
                            hex("C2 08") + remote;
    const bytes_t reordered = hex("03 00 00 22 1D D0 00 00 00 01 00 C2 08") + remote +
                              hex("C1 08") + local + hex("C0 01 0C");
    // The LI keeps the expected 29, but the TPKT ends after 28 octets. The called TSAP announces 8
    // characters and only 2 are left.
    const bytes_t cut_param = hex("03 00 00 1C 1D D0 00 00 00 01 00 C0 01 09 C1 08") + local +
                              hex("C2 08") + text("RE");
    // Positions in the good packet: 4 is the LI, 5 the TPDU type, 6 and 7 the destination
    // reference, 12 and 13 the length and code of the size, 15 and 25 the TSAP lengths, 16 and 26
    // the first TSAP characters. A called length of 9 runs past the end and is a cut parameter,
    // while a calling length of 7 stays inside and is a mismatch.
    const cc_case cases[] = {
        {"good", cc, true, rfc1006_outcome::ok, 512},
        {"tpdu 128", with(cc, 13, 7), true, rfc1006_outcome::ok, 128},
        {"tpdu 4096", with(cc, 13, 12), true, rfc1006_outcome::ok, 4096},
        {"tpdu code 6", with(cc, 13, 6), true, rfc1006_outcome::cc_bad_tpdu_size, 0},
        {"tpdu code 13", with(cc, 13, 13), true, rfc1006_outcome::cc_bad_tpdu_size, 0},
        {"tpdu length 2", with(cc, 12, 2), true, rfc1006_outcome::cc_bad_tpdu_size, 0},
        {"version 2", with(cc, 0, 2), true, rfc1006_outcome::not_tpkt, 0},
        {"reserved byte set", with(cc, 1, 1), true, rfc1006_outcome::not_tpkt, 0},
        {"LI FF", with(cc, 4, 0xFF), true, rfc1006_outcome::cc_bad_li, 0},
        {"LI one more", with(cc, 4, 0x1E), true, rfc1006_outcome::cc_bad_li, 0},
        {"CR in place of CC", with(cc, 5, 0xE0), true, rfc1006_outcome::cc_not_cc, 0},
        {"destination reference 1", with(cc, 7, 1), true, rfc1006_outcome::cc_bad_dst_ref, 0},
        {"S7 ignores destination reference", with(cc, 7, 1), false, rfc1006_outcome::ok, 512},
        {"class 1 is not tested", with(cc, 10, 0x10), true, rfc1006_outcome::ok, 512},
        {"calling TSAP one byte off", with(cc, 16 + 7, '9'), true,
         rfc1006_outcome::cc_bad_calling_tsap, 0},
        {"calling TSAP length 7", with(cc, 15, 7), true, rfc1006_outcome::cc_bad_calling_tsap, 0},
        {"called TSAP one byte off", with(cc, 26, 'X'), true,
         rfc1006_outcome::cc_bad_called_tsap, 0},
        {"called TSAP length 9", with(cc, 25, 9), true, rfc1006_outcome::cc_param_cut, 0},
        {"fourth parameter", four_params, true, rfc1006_outcome::cc_bad_li, 0},
        {"no TPDU size", no_size, true, rfc1006_outcome::cc_param_missing, 0},
        {"parameters in any order", reordered, true, rfc1006_outcome::ok, 4096},
        {"parameter cut by the TPKT length", cut_param, true, rfc1006_outcome::cc_param_cut, 0},
        {"TPKT longer than what arrived", with(cc, 3, 0x23), true, rfc1006_outcome::cc_cut_short, 0},
        {"TPKT length below the CC header", with(cc, 3, 0x0A), true,
         rfc1006_outcome::cc_cut_short, 0},
        {"three bytes", hex("03 00 00"), true, rfc1006_outcome::cc_cut_short, 0},
    };
    for (const auto& c : cases) {
        rfc1006_cc_expect expect{local, remote, c.check_dst_ref};
        rfc1006_tpdu_size tpdu;
        EXPECT_EQ(rfc1006_check_cc(c.packet, expect, &tpdu), c.outcome) << c.name;
        if (c.outcome == rfc1006_outcome::ok) {
            EXPECT_EQ(tpdu.size, c.tpdu_size) << c.name;
        }
    }
}

TEST(Rfc1006Connect, UnknownParameterBytesAreReportedOneByOne)
{
    const bytes_t four_params = hex("03 00 00 26 21 D0 00 00 00 01 00 C0 01 09 C1 08") + local +
                                hex("C2 08") + remote + hex("C3 02 AB CD");
    std::vector<uint8_t> seen;
    rfc1006_cc_expect expect{local, remote, true};
    // The callback captures nothing and reaches the vector through ctx, so the vector must live
    // until the check has returned.
    expect.unknown_byte = [](void* ctx, uint8_t b) {
        static_cast<std::vector<uint8_t>*>(ctx)->push_back(b);
    };
    expect.ctx = &seen;
    rfc1006_tpdu_size tpdu;
    EXPECT_EQ(rfc1006_check_cc(four_params, expect, &tpdu), rfc1006_outcome::cc_bad_li);
    EXPECT_EQ(dump(seen), "C3 02 AB CD");
}

TEST(Rfc1006Connect, S7ConfirmWithTwoByteTsaps)
{
    // The parameters come in another order than in the text case, with the size last. The
    // destination reference is 1, which passes because the expectation turns that check off.
    const bytes_t cc = hex("03 00 00 16 11 D0 00 01 00 05 00 C1 02 01 00 C2 02 03 02 C0 01 0A");
    const bytes_t s7_local = hex("01 00"), s7_remote = hex("03 02");
    rfc1006_cc_expect expect{s7_local, s7_remote, false};
    rfc1006_tpdu_size tpdu;
    ASSERT_EQ(rfc1006_check_cc(cc, expect, &tpdu), rfc1006_outcome::ok);
    EXPECT_EQ(tpdu.code, 10);
    EXPECT_EQ(tpdu.size, 1024u);
    // Octet 18 is the last one of the called TSAP, which turns 03 02 into 03 03.
    const bytes_t wrong_slot = with(cc, 18, 0x03);
    EXPECT_EQ(rfc1006_check_cc(wrong_slot, expect, &tpdu), rfc1006_outcome::cc_bad_called_tsap);
}

}  // namespace
