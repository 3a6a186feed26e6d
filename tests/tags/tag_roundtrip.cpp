/*
 * Writes tags as text through a tags session and checks the result by a second path, a raw task
 * handle on the same server. The raw helper carries the link, the handle and the current block,
 * and widens its fetches and fills to whole words where the link moves only words. Where
 * neighbouring bytes matter they are filled with a known pattern first; then the tag is written,
 * the bytes are fetched raw and the value is read back through the session.
 */
#include "tag_roundtrip.h"

#include <string>
#include <vector>

#include "qx7_client.h"
#include "tag_cases.h"

namespace {

struct raw {
    const roundtrip_link& link;
    unsigned char handle;
    char typ = 'D';
    int db = 10;

    void span(int& start, int& count) const
    {
        if (!link.word_moving) return;
        int end = start + count;
        // Rounds the start down and the end up to even numbers: start 3, count 2 ends at 5 and
        // becomes start 2, count 4.
        start &= ~1;
        count = ((end + 1) & ~1) - start;
    }
    std::vector<uint8_t> fetch(int start, int count) const
    {
        int s = start, n = count;
        span(s, n);
        std::vector<uint8_t> b(n);
        int rc = qx7m_fetch(link.server, handle, b.data(), typ, static_cast<unsigned short>(db), s, n,
                            static_cast<unsigned char>(link.cpu), 10);
        EXPECT_EQ(rc, 1) << qx7_errortext_en(rc);
        // Cuts the widened range back to the bytes asked for: with start 3 fetched from 2, the
        // result begins at offset 1.
        return std::vector<uint8_t>(b.begin() + (start - s), b.begin() + (start - s) + count);
    }
    // On a word-moving link the widened bytes are set to v as well, so an odd range also
    // overwrites the byte beside it.
    void fill(int start, int count, uint8_t v) const
    {
        int s = start, n = count;
        span(s, n);
        std::vector<uint8_t> b(n, v);
        int rc = qx7m_write(link.server, handle, b.data(), typ, static_cast<unsigned short>(db), s, n,
                            static_cast<unsigned char>(link.cpu), 10);
        EXPECT_EQ(rc, 2) << qx7_errortext_en(rc);
    }
};

qx_tag tag_of(const std::string& address, int cpu)
{
    qx_tag t{};
    char msg[QX_TAGS_MESSAGE_SIZE];
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_EQ(qx_tag_parse(address.c_str(), cpu, &t, msg, sizeof msg), 0) << msg;
    return t;
}

std::string read_text(qx_tags_session* s, const qx_tag& t)
{
    qx_tag_result r{};
    int rc = qx_tags_read(s, &t, &r);
    EXPECT_EQ(rc, 0) << r.message;
    char buf[1024];
    // The text is made before the result is freed, because formatting still reads r.value.
    qx_tag_format(&t, &r.value, 0, buf, sizeof buf);
    qx_tag_results_free(&r, 1);
    return buf;
}

unsigned char open_raw_handle(int server)
{
    int h = qx7m_open_task(server, 10);
    EXPECT_GE(h, 0) << qx7_errortext_en(h);
    // A negative error code must not be cut down to an unsigned char that looks like a handle; the
    // failure is already recorded, and 0 stands in.
    return static_cast<unsigned char>(h < 0 ? 0 : h);
}

}  // namespace

void roundtrip_every_case(qx_tags_session* s, const roundtrip_link& link)
{
    raw r{link, open_raw_handle(link.server)};
    for (const auto& c : load_tag_cases().cases) {
        if (c.block == "X" && !link.has_dx) continue;
        SCOPED_TRACE(c.address + " = " + c.input);
        qx_tag t = tag_of(c.address, link.cpu);
        r.typ = static_cast<char>(t.block_typ);
        r.db = t.db;
        int first = c.byte >= 0 ? c.byte : t.byte;
        int n = static_cast<int>(c.bytes().size());
        // Neighbours set, so that a write of more than the value shows.
        r.fill(t.byte - 2 < 0 ? 0 : t.byte - 2, t.size + 4, 0x00);
        qx_tag_result res{};
        ASSERT_EQ(qx_tags_write_text(s, &t, c.input.c_str(), &res), 0) << res.message;
        EXPECT_EQ(to_hex(r.fetch(first, n).data(), n), c.bytes_hex);
        EXPECT_EQ(read_text(s, t), c.value);
        // A tag at byte 0 or 1 does not have two whole bytes before it to compare.
        if (t.byte >= 2) {
            EXPECT_EQ(to_hex(r.fetch(t.byte - 2, 2).data(), 2), "0000");
        }
        // The fill reached two bytes past the value: for byte 4 and size 2 it covered 2 to 7, so 6
        // and 7 must still be zero.
        EXPECT_EQ(to_hex(r.fetch(t.byte + t.size, 2).data(), 2), "0000");
    }
    qx7m_close_task(link.server, r.handle, 5);
}

void roundtrip_edges(qx_tags_session* s, const roundtrip_link& link)
{
    raw r{link, open_raw_handle(link.server)};
    // A full STRING[254] and an empty one.
    qx_tag str = tag_of("DB10:100:STRING[254]", link.cpu);
    std::string full(254, 'q');
    qx_tag_result res{};
    ASSERT_EQ(qx_tags_write_text(s, &str, full.c_str(), &res), 0) << res.message;
    EXPECT_EQ(read_text(s, str), full);
    // The input is a pair of quotes, which must be stored as an empty string and not as two
    // characters.
    ASSERT_EQ(qx_tags_write_text(s, &str, "\"\"", &res), 0) << res.message;
    EXPECT_EQ(read_text(s, str), "");
    std::string over(255, 'q');
    EXPECT_EQ(qx_tags_write_text(s, &str, over.c_str(), &res), QX_TAGS_E_VALUE);

    // Bits at both ends of a byte and a word: only their own bit moves.
    struct { const char* address; int byte; uint8_t mask; } bits[] = {
        {"DB10.DBX40.0", 40, 0x01}, {"DB10.DBX40.7", 40, 0x80}, {"DB10.DBX41.0", 41, 0x01},
        {"DB10.D21.0", 43, 0x01},   {"DB10.D21.15", 42, 0x80},  {"DB10.D21.7", 43, 0x80},
    };
    // Data word 21 is bytes 42 and 43, high byte first: bit 15 is mask 0x80 of byte 42, while bits
    // 0 and 7 are in byte 43.
    for (const auto& b : bits) {
        SCOPED_TRACE(b.address);
        r.fill(40, 4, 0x5A);
        qx_tag t = tag_of(b.address, link.cpu);
        uint8_t before = 0x5A;
        bool was = (before & b.mask) != 0;
        // Writes the opposite of the bit's present state, so that the byte has to change: 0x5A
        // with mask 0x80 has the bit clear, "1" is written and 0xDA is expected.
        ASSERT_EQ(qx_tags_write_text(s, &t, was ? "0" : "1", &res), 0) << res.message;
        std::vector<uint8_t> after = r.fetch(40, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(after[i], 40 + i == b.byte ? static_cast<uint8_t>(before ^ b.mask) : before) << i;
        EXPECT_EQ(read_text(s, t), was ? "0" : "1");
    }
    // A byte of a word on its own: the other byte stays.
    r.fill(50, 2, 0x11);
    // The right byte of data word 25 is byte 51, so byte 50 has to keep its 0x11.
    qx_tag right = tag_of("DB10.DR25:KH", link.cpu);
    ASSERT_EQ(qx_tags_write_text(s, &right, "EE", &res), 0) << res.message;
    EXPECT_EQ(to_hex(r.fetch(50, 2).data(), 2), "11EE");

    // BCD out of range: refused before any job, the PLC's word unchanged.
    r.fill(60, 2, 0x00);
    qx_tag kz = tag_of("DB10.DW30:KZ", link.cpu);
    // 1000 is one more than the largest KZ value, 999.
    EXPECT_EQ(qx_tags_write_text(s, &kz, "1000", &res), QX_TAGS_E_VALUE);
    qx_tags_stats st{};
    qx_tags_last_stats(s, &st);
    EXPECT_EQ(st.jobs, 0);
    EXPECT_EQ(to_hex(r.fetch(60, 2).data(), 2), "0000");
    // A PLC word that is no BCD reads as an error of that tag.
    r.fill(60, 2, 0xAA);
    qx_tag_result bad{};
    // In 0xAAAA each four-bit digit is 10, which no decimal digit can be.
    EXPECT_EQ(qx_tags_read(s, &kz, &bad), QX_TAGS_E_DECODE);
    EXPECT_NE(std::string(bad.message).find("is no BCD number"), std::string::npos) << bad.message;
    qx7m_close_task(link.server, r.handle, 5);
}
