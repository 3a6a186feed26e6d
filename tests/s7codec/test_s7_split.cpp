/*
 * Checks how a long transfer is cut into pieces that fit a PDU. A job is started with kind, start
 * and length, then asked for its next chunk and advanced by the bytes moved, until it is done.
 * chunks_of runs that loop and records each step, and the tables compare the whole sequence.
 */
#include <gtest/gtest.h>

#include <vector>

#include "s7_pdu.h"
#include "s7_split.h"

namespace {

struct chunk {
    uint32_t count;
    uint32_t bit_addr;
    uint32_t offset;
    bool operator==(const chunk&) const = default;
};

std::vector<chunk> chunks_of(s7_kind kind, uint16_t pdu, uint32_t start, uint32_t length)
{
    std::vector<chunk> out;
    s7_job job = s7_job_start(kind, start, length);
    // The guard ends the loop should a chunk of 0 keep the job from advancing. Address and offset
    // are recorded before the advance moves them.
    for (int guard = 0; guard < 1000 && !s7_job_done(job); ++guard) {
        const uint32_t n = s7_job_chunk(job, pdu);
        out.push_back({n, job.addr * 8, job.offset});
        s7_job_advance(job, n);
    }
    return out;
}

TEST(S7Split, ChunksByThePduSize)
{
    struct split_case {
        const char* name;
        s7_kind kind;
        uint16_t pdu;
        uint32_t start, length;
        std::vector<chunk> chunks;
    };
    // In the first row a read carries 240 - 18 = 222 bytes, so 500 = 222 + 222 + 56, and the
    // second bit address is (2 + 222) * 8 = 1792.
    const split_case cases[] = {
        {"read 500 from 2, PDU 240", s7_kind::read, 240, 2, 500,
         {{222, 16, 0}, {222, 1792, 222}, {56, 3568, 444}}},
        {"write 1000, PDU 480", s7_kind::write, 480, 0, 1000,
         {{452, 0, 0}, {452, 3616, 452}, {96, 7232, 904}}},
        {"read exactly one PDU", s7_kind::read, 480, 0, 462, {{462, 0, 0}}},
        {"read one more", s7_kind::read, 480, 0, 463, {{462, 0, 0}, {1, 3696, 462}}},
        {"clock setting", s7_kind::clock, 60, 4, 10, {{10, 32, 0}}},
        {"write at the smallest PDU", s7_kind::write, 60, 0, 65, {{32, 0, 0}, {32, 256, 32}, {1, 512, 64}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chunks_of(c.kind, c.pdu, c.start, c.length), c.chunks) << c.name;
}

TEST(S7Split, ReadOf65534BytesAtPdu480TakesTheLeastPdus)
{
    const auto chunks = chunks_of(s7_kind::read, 480, 0, 65534);
    EXPECT_EQ(chunks.size(), (65534u + 461) / 462);
    EXPECT_EQ(chunks.back().count, 65534u % 462);
    EXPECT_EQ(chunks_of(s7_kind::write, 480, 0, 65534).size(), (65534u + 451) / 452);
}

TEST(S7Split, ShortReadAsksAgainFromTheFirstMissingByte)
{
    s7_job job = s7_job_start(s7_kind::read, 2, 500);
    ASSERT_EQ(s7_job_chunk(job, 240), 222u);
    s7_job_advance(job, 100);  // the PLC answered 100 of 222
    EXPECT_EQ(job.addr, 102u);
    EXPECT_EQ(job.offset, 100u);
    EXPECT_EQ(s7_job_chunk(job, 240), 222u);
    s7_job_advance(job, 1000);  // never past what is left
    EXPECT_TRUE(s7_job_done(job));
    EXPECT_EQ(job.offset, 500u);
}

TEST(S7Split, LimitsOfAPdu)
{
    // A read loses 18 bytes of the PDU to headers and a write 28. A PDU smaller than that gives 0
    // and does not wrap around to a huge count.
    EXPECT_EQ(s7_max_read(240), 222u);
    EXPECT_EQ(s7_max_write(240), 212u);
    EXPECT_EQ(s7_max_read(480), 462u);
    EXPECT_EQ(s7_max_write(480), 452u);
    EXPECT_EQ(s7_max_write(20), 0u);
}

}  // namespace
