/*
 * Checks the parts of the protocol that need neither a line nor a clock: building requests,
 * checking answers, and turning word ranges into PLC addresses. Requests are compared byte by byte
 * with the expected telegram, and answers are hand-made buffers that are changed one property at a
 * time. The address tests tie the two together, since the CPU code from the system answer decides
 * the address width, and that width decides how requests are laid out and how many bytes lead an
 * answer.
 */
#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>

#include "as511_address.h"
#include "as511_telegrams.h"

namespace {

using bytes = std::vector<uint8_t>;

// A builder returns the length or a negative number on refusal. A refusal becomes an empty vector,
// so it shows up as a mismatch and never as a range with a negative length.
bytes built(int n, const uint8_t* buf) { return n < 0 ? bytes{} : bytes(buf, buf + n); }

// Only the 0x10 of the closing 0x10 0x04 stays single. Addresses 0x1010 and 0x1110 hold three 0x10
// bytes, each sent twice, so four address bytes grow to seven and the request to nine.
TEST(As511Requests, AreHighByteFirstWithEveryDleDoubled)
{
    uint8_t buf[AS511_REQUEST_MAX];
    EXPECT_EQ(built(as511_build_read_request(buf, sizeof buf, 0x200A, 0x2013, false), buf),
              (bytes{0x20, 0x0A, 0x20, 0x13, 0x10, 0x04}));
    EXPECT_EQ(built(as511_build_read_request(buf, sizeof buf, 0x20014, 0x20027, true), buf),
              (bytes{0x00, 0x02, 0x00, 0x14, 0x00, 0x02, 0x00, 0x27, 0x10, 0x04}));
    EXPECT_EQ(built(as511_build_read_request(buf, sizeof buf, 0x1010, 0x1110, false), buf),
              (bytes{0x10, 0x10, 0x10, 0x10, 0x11, 0x10, 0x10, 0x10, 0x04}));
    const uint8_t data[] = {0x10, 0x42};
    EXPECT_EQ(built(as511_build_write_request(buf, sizeof buf, 0x2000, data, 2, false), buf),
              (bytes{0x20, 0x00, 0x10, 0x10, 0x42, 0x10, 0x04}));
    // The 32-bit form of a write also carries the last address, 0x20001 for two bytes from
    // 0x20000; the 16-bit form above has the start alone.
    EXPECT_EQ(built(as511_build_write_request(buf, sizeof buf, 0x20000, data, 2, true), buf),
              (bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x10, 0x10, 0x42, 0x10, 0x04}));
    EXPECT_EQ(built(as511_build_block_request(buf, sizeof buf, 1, 0x10), buf),
              (bytes{0x01, 0x10, 0x10, 0x10, 0x04}));
    EXPECT_EQ(built(as511_build_block_request(buf, sizeof buf, 12, 7), buf),
              (bytes{0x0C, 0x07, 0x10, 0x04}));
    EXPECT_EQ(built(as511_build_system_request(buf, sizeof buf), buf), (bytes{0x10, 0x04}));
    EXPECT_EQ(built(as511_build_connect(buf, sizeof buf), buf), (bytes{0x02}));
}

// Size is judged after doubling: 128 data bytes of 0x10 already take 256, with both addresses and
// the closing pair on top. The read below needs 4 address bytes and 2 closing ones, so a buffer of
// 5 is one short and gives -1.
TEST(As511Requests, ThatDoNotFitAreRefused)
{
    uint8_t buf[AS511_REQUEST_MAX];
    const uint8_t dles[128] = {0x10, 0x10};
    uint8_t all_dle[128];
    std::fill(std::begin(all_dle), std::end(all_dle), 0x10);
    // The longest request of a chunk fits the constant.
    const int longest = as511_build_write_request(buf, sizeof buf, 0x10101010, all_dle, 128, true);
    EXPECT_GT(longest, 2 * 128);
    EXPECT_LE(longest, int(AS511_REQUEST_MAX));
    EXPECT_EQ(as511_build_write_request(buf, 5, 0x2000, dles, 2, false), -1);
    EXPECT_EQ(as511_build_read_request(buf, 5, 0x2000, 0x2001, false), -1);
    EXPECT_EQ(as511_build_system_request(buf, 1), -1);
}

// The buffers are valid at first and are then spoiled by a length one short or a wrong first byte.
// Address and length of a block are taken high byte first, from bytes 1 and 2 and from 11 and 12.
TEST(As511Answers, AreCheckedByLengthAndFirstByte)
{
    bytes block(13, 0);
    block[1] = 0x20;
    block[2] = 0x00;
    block[11] = 0x00;
    block[12] = 100;
    as511_block_entry e{};
    EXPECT_EQ(as511_check_block_answer(block.data(), 13, &e), 0);
    EXPECT_EQ(e.address, 0x2000);
    EXPECT_EQ(e.length, 100);
    EXPECT_EQ(as511_check_block_answer(block.data(), 12, &e), -1);
    block[0] = 1;
    EXPECT_EQ(as511_check_block_answer(block.data(), 13, &e), -1);

    bytes sys(45, 0);
    // Only the low half of this byte is the CPU code, so 0xA7 gives 7.
    sys[40] = 0xA7;
    int cpu = -1;
    EXPECT_EQ(as511_check_system_answer(sys.data(), 45, &cpu), 0);
    EXPECT_EQ(cpu, 7);
    EXPECT_EQ(as511_check_system_answer(sys.data(), 44, &cpu), -1);

    bytes mem(25, 0);
    // On success the result is the offset of the data: 25 bytes are 5 leading ones and 20 of
    // payload. With 32-bit addresses 9 bytes lead, so 25 are too few. A length of -1, as a failed
    // as511_response returns, is refused too.
    EXPECT_EQ(as511_check_memory_answer(mem.data(), 25, 20, false), 5);
    EXPECT_EQ(as511_check_memory_answer(mem.data(), 25, 20, true), -1);
    EXPECT_EQ(as511_check_memory_answer(mem.data(), 24, 20, false), -1);
    EXPECT_EQ(as511_check_memory_answer(mem.data(), -1, 20, false), -1);
    mem[0] = 0x16;
    EXPECT_EQ(as511_check_memory_answer(mem.data(), 25, 20, false), -1);
    EXPECT_TRUE(as511_function_accepted(mem.data(), 1));
    EXPECT_FALSE(as511_function_accepted(mem.data(), 0));
}

// The start is the block address times multiplier plus the byte offset divided by divisor, which
// is the number of bytes behind one address. Word 10 is byte 20, so CPU 7 gives 0x2000 + 20 / 2 =
// 0x200A and CPU 5 gives 0x20000 + 20.
struct address_case {
    int cpu;
    bool addr32;
    int multiplier, divisor;
    uint32_t start, stop;  // words 10..19 of a block at 0x2000
};

std::string cpu_name(const address_case& c) { return "cpu" + std::to_string(c.cpu); }
void PrintTo(const address_case& c, std::ostream* os) { *os << cpu_name(c); }

class AddressArithmetic : public testing::TestWithParam<address_case> {};

TEST_P(AddressArithmetic, MapsWords10To19OfABlockAt0x2000)
{
    const address_case& c = GetParam();
    const as511_addressing a = as511_addressing_for_cpu(c.cpu);
    EXPECT_EQ(a.addr32, c.addr32);
    EXPECT_EQ(a.multiplier, c.multiplier);
    EXPECT_EQ(a.divisor, c.divisor);
    as511_memory_range r{};
    ASSERT_TRUE(as511_words_range(a, 0x2000, 10, 10, &r));
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.stop, c.stop);
    // Ten words are 20 bytes in every addressing form; the range spans 20 addresses or 10, and the
    // divisor evens that out.
    EXPECT_EQ(as511_payload_bytes(a, r), 20);
    EXPECT_EQ(as511_lead_bytes(a), c.addr32 ? 9 : 5);
}

INSTANTIATE_TEST_SUITE_P(
    CpuCodes, AddressArithmetic,
    testing::Values(address_case{0, false, 1, 1, 0x2014, 0x2027},
                    address_case{3, false, 1, 1, 0x2014, 0x2027},
                    address_case{5, true, 16, 1, 0x20000 + 20, 0x20000 + 39},
                    address_case{7, false, 1, 2, 0x200A, 0x2013},
                    address_case{8, true, 16, 2, 0x20000 + 10, 0x20000 + 19},
                    address_case{15, false, 1, 1, 0x2014, 0x2027}),
    [](const testing::TestParamInfo<address_case>& i) { return cpu_name(i.param); });

TEST(AddressArithmeticLimits, RefuseRangesOutsideTheAddressSpace)
{
    as511_memory_range r{};
    // 64 words from 0xFFF0 end at 0x1006F, beyond 16 bits. With CPU 5 the same block starts at
    // 0xFFF00 and the range fits in 32 bits.
    EXPECT_FALSE(as511_words_range(as511_addressing_for_cpu(3), 0xFFF0, 0, 64, &r));
    EXPECT_TRUE(as511_words_range(as511_addressing_for_cpu(5), 0xFFF0, 0, 64, &r));
    EXPECT_FALSE(as511_words_range(as511_addressing_for_cpu(3), 0x2000, 0, 0, &r));
    EXPECT_FALSE(as511_words_range(as511_addressing_for_cpu(3), 0x2000, -1, 4, &r));
    // Sums that do not fit an int are still out of range, not wrapped round.
    EXPECT_FALSE(as511_words_range(as511_addressing_for_cpu(5), 0x2000, INT_MAX, INT_MAX, &r));
    EXPECT_FALSE(as511_words_range(as511_addressing_for_cpu(3), 0x2000, 1, INT_MAX, &r));
}

// A range fits when start + count + 5 is at most the block length: 64 + 31 + 5 is exactly 100,
// while 64 + 36 + 5 is 105. A block shorter than its header holds nothing, not even an empty
// range, and extreme values must not wrap round into a yes.
TEST(BlockLengthCheck, LeavesFiveWordsOfHeader)
{
    EXPECT_TRUE(as511_block_holds(100, 0, 64));
    EXPECT_TRUE(as511_block_holds(100, 64, 31));
    EXPECT_FALSE(as511_block_holds(100, 64, 36));
    EXPECT_FALSE(as511_block_holds(4, 0, 0));
    EXPECT_FALSE(as511_block_holds(100, INT_MAX, INT_MAX));
    EXPECT_FALSE(as511_block_holds(INT_MIN, 0, 0));
}

}  // namespace
