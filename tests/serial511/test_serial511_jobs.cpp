// qx511_server end to end: jobs through the client library, memory
// requests as the emulated S5 PLC saw them on the pseudo-terminal.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "as511_fixture.h"

namespace {

class As511Jobs : public As511Test {};

// One CPU code with the memory request it has to lead to: the same ten words are addressed
// differently from one code to another.
struct addressing_case {
    const char* name;
    int cpu;
    const char* memory_read;  // words 10 to 19 of a DB at block address 0x2000
};

void PrintTo(const addressing_case& c, std::ostream* os) { *os << c.name; }

class As511Addressing : public As511Test, public ::testing::WithParamInterface<addressing_case> {};

TEST_P(As511Addressing, Words10To19OfADbAt0x2000)
{
    const addressing_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", std::to_string(c.cpu), "--db", "10:300:0x2000"}));
    const unsigned char h = open_handle();
    uint8_t data[20] = {};
    // Preset to 9 so that the zeros checked below must have been written by the call.
    unsigned char st = 9, kst = 9;
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 10, 10, no_km, no_km_bit, 0, 20, &st, &kst), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kst, 0);
    for (int k = 0; k < 20; ++k) ASSERT_EQ(data[k], plc_pattern(10, 20 + k)) << k;
    const auto req = plc_->requests();
    // Only the last two requests are compared, because the number of start-up requests before them
    // is not fixed.
    ASSERT_GE(req.size(), 3u);
    // Asks for the parameters of block type 01, number 0a, which is DB 10. The answer gives the
    // address that the memory read then uses.
    EXPECT_EQ(req[req.size() - 2], "1a 01 0a");
    EXPECT_EQ(req.back(), c.memory_read);
}

// Words 10 to 19 are bytes 20 to 39. CPU 7 counts words: 0x2000 + 10 = 0x200a up to 0x2013. CPU 3
// counts bytes: 0x2000 + 20 = 0x2014 up to 0x2027. Codes 5 and 8 take the block address shifted
// left by four bits, 0x2000 to 0x20000, and then add bytes (0x14 to 0x27) or words (0x0a to 0x13).
INSTANTIATE_TEST_SUITE_P(
    CpuCodes, As511Addressing,
    ::testing::Values(addressing_case{"word_addressed_cpu7", 7, "04 0000200a 00002013"},
                      addressing_case{"addr32_cpu5", 5, "04 00020014 00020027"},
                      addressing_case{"addr32_word_addressed_cpu8", 8, "04 0002000a 00020013"},
                      addressing_case{"byte_addressed_cpu3", 3, "04 00002014 00002027"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(As511Jobs, FetchOf200BytesAsReadsOf64And36Words)
{
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:300:0x2000"}));
    const unsigned char h = open_handle();
    uint8_t data[200] = {};
    const size_t before = plc_->requests().size();
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 100, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(data[k], plc_pattern(10, k)) << k;
    std::vector<std::string> reads;
    for (const auto& r : requests_since(before))
        if (r.rfind("04 ", 0) == 0) reads.push_back(r);
    ASSERT_EQ(reads.size(), 2u);
    // Both ends are inclusive: 64 words run from 0x2000 to 0x203f, and the other 36 from 0x2040 to
    // 0x2040 + 0x24 - 1 = 0x2063.
    EXPECT_EQ(reads[0], "04 00002000 0000203f");
    EXPECT_EQ(reads[1], "04 00002040 00002063");
}

TEST_F(As511Jobs, WriteInChunksWithDlesAndReadBack)
{
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:300:0x2000", "--dx", "20:100:0x3000"}));
    const unsigned char h = open_handle();
    uint8_t data[200];
    // 0x10 is the control character DLE. It stands at every third place, so one that is lost or
    // doubled on the line shifts what follows and shows in the comparison. The cast lets 0xA0 + k
    // wrap beyond 0xFF.
    for (int k = 0; k < 200; ++k) data[k] = static_cast<uint8_t>(k % 3 == 0 ? 0x10 : 0xA0 + k);
    unsigned char st = 9, kst = 9;
    size_t before = plc_->requests().size();
    // A write reports success with 2, a fetch with 0.
    ASSERT_EQ(qxm_write(0, h, data, 'D', 10, 2, 100, no_km, no_km_bit, 0, 20, &st, &kst), 2);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kst, 0);
    std::vector<std::string> writes;
    for (const auto& r : requests_since(before))
        if (r.rfind("03 ", 0) == 0) writes.push_back(r);
    ASSERT_EQ(writes.size(), 2u);
    // The address counts words and the length counts bytes, in hex: start word 2 gives 0x2002, and
    // 0x80 = 128 bytes are 64 words. The next chunk starts at 0x2002 + 0x40 = 0x2042 with 0x48 =
    // 72 bytes, the other 36 words.
    EXPECT_EQ(writes[0], "03 00002002 80");
    EXPECT_EQ(writes[1], "03 00002042 48");

    uint8_t back[200] = {};
    ASSERT_EQ(qxm_fetch(0, h, back, 'D', 10, 2, 100, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    EXPECT_EQ(std::memcmp(back, data, 200), 0);

    // A DX block the same way; its block parameters are asked with type 12.
    before = plc_->requests().size();
    ASSERT_EQ(qxm_write(0, h, data, 'X', 20, 0, 8, no_km, no_km_bit, 0, 20, nullptr, nullptr), 2);
    ASSERT_EQ(qxm_fetch(0, h, back, 'X', 20, 0, 8, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    EXPECT_EQ(std::memcmp(back, data, 16), 0);
    const auto req = requests_since(before);
    // 0c is type 12 and 14 is block number 20. It appears once for two jobs, because the fetch
    // follows the write closely enough to reuse the block's description.
    EXPECT_EQ(std::count(req.begin(), req.end(), "1a 0c 14"), 1);
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(req.back(), "04 00003000 00003007");
}

TEST_F(As511Jobs, CacheReusedWithinASecondAndAskedAgainAfterAPause)
{
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:300:0x2000"}));
    const unsigned char h = open_handle();
    uint8_t data[8] = {};
    size_t before = plc_->requests().size();
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 4, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 4, 4, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    auto req = requests_since(before);
    // The first job may still ride on the start-up's system parameters.
    EXPECT_LE(std::count(req.begin(), req.end(), "18"), 1);
    // Two jobs but one question for the block's parameters: the second job takes the address from
    // the cache.
    EXPECT_EQ(std::count(req.begin(), req.end(), "1a 01 0a"), 1);
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(req.back(), "04 00002004 00002007");
    ASSERT_GE(req.size(), 2u);
    // If the second job had asked for the parameters again, that request would stand here instead
    // of the first job's memory read.
    EXPECT_EQ(req[req.size() - 2].substr(0, 3), "04 ");  // the second job: one memory read alone

    // The cached description lasts one second after the last exchange.
    const auto paused = std::chrono::steady_clock::now();
    // Used as a plain pause: the condition looks at nothing but the clock, and 1200 ms leaves a
    // margin over the cache's one second.
    ASSERT_TRUE(wait_until([&] { return std::chrono::steady_clock::now() - paused > std::chrono::milliseconds(1200); },
                           3000));
    before = plc_->requests().size();
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 4, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    req = requests_since(before);
    // Compares the whole list, so the test fails on a missing question as well as on an extra one:
    // system parameters, block parameters, then words 0 to 3.
    const std::vector<std::string> expected = {"18", "1a 01 0a", "04 00002000 00002003"};
    EXPECT_EQ(req, expected);
}

// The counters belong to the last job and start again with each one. The questions for parameters
// that precede a write are not counted either, or n_recv would not be 0 after it.
TEST_F(As511Jobs, LineCountersOfAJob)
{
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:300:0x2000"}));
    const unsigned char h = open_handle();
    uint8_t data[4] = {};
    ASSERT_EQ(qxm_write(0, h, data, 'D', 10, 0, 2, no_km, no_km_bit, 0, 20, nullptr, nullptr), 2);
    auftr_block& b = block_of(h);
    EXPECT_EQ(b.n_send, 1);
    EXPECT_EQ(b.n_send_err, 0);
    EXPECT_EQ(b.n_recv, 0);
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 2, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    EXPECT_EQ(b.n_recv, 1);
    EXPECT_EQ(b.n_recv_err, 0);
    EXPECT_EQ(b.n_send, 0);
}

}  // namespace

namespace {

TEST_F(As511Jobs, PollDeliversTheWordsAgainAndAgain)
{
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "9:100:0x2000"}));
    const unsigned char h = open_handle();
    uint8_t data[4] = {};
    ASSERT_EQ(qxm_poll(0, h, data, 'D', 9, 0, 2, no_km, no_km_bit, 0, 10, nullptr, nullptr, 100), 0);
    int delivered = 0;
    // A return of 3 marks one delivery, and the comparison adds it as 1. The bound of 300 calls
    // ends the test when the poll stops after its first delivery.
    for (int k = 0; k < 300 && delivered < 2; ++k)
        delivered += qxm_control2(0, h, nullptr, nullptr, nullptr, 100) == 3;
    EXPECT_EQ(delivered, 2);
    // The words arrive in the buffer that was handed to qxm_poll, so data has to stay alive as
    // long as the poll runs.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(data[k], plc_pattern(9, k)) << k;
}

}  // namespace

namespace {

TEST_F(As511Jobs, BlockMovedByThePlcIsFoundAtItsNewAddressAfterAPause)
{
    // After the first memory read DB 10 lives at 0x2800; the old place reads 0.
    ASSERT_NO_FATAL_FAILURE(start({"--cpu", "7", "--db", "10:100:0x2000", "--move", "10:0x2800:1"}));
    const unsigned char h = open_handle();
    uint8_t data[8] = {};
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 4, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    // The expected byte is 10 + 1 = 11, which differs from the 0 that the old place returns after
    // the move.
    EXPECT_EQ(data[1], plc_pattern(10, 1));
    const auto paused = std::chrono::steady_clock::now();
    // The pause outlasts the cached description. Without it the next job would still read at
    // 0x2000 and get zeros.
    ASSERT_TRUE(wait_until([&] { return std::chrono::steady_clock::now() - paused > std::chrono::milliseconds(1200); },
                           3000));
    const size_t before = plc_->requests().size();
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 4, no_km, no_km_bit, 0, 20, nullptr, nullptr), 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(data[k], plc_pattern(10, k)) << k;
    const auto req = requests_since(before);
    ASSERT_FALSE(req.empty());
    // Words 0 to 3 at the new address show that the server asked for the block's parameters again.
    EXPECT_EQ(req.back(), "04 00002800 00002803");
}

}  // namespace
