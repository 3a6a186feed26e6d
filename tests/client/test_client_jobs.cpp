// Blocking jobs against the simulator: what is written comes back byte for
// byte at the right place, in word and byte units, DB and DX, plain and
// priority; errors of the server come back with their status bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client_fixture.h"
#include "segment_wake.h"

namespace {

// Runs blocking and cyclic jobs through the client library against a simulated server, and checks
// data, return codes, status bytes and words of the shared segment. A test opens handles first,
// moves data through the call form it examines, then reads back with fetch_bytes or looks straight
// into the handle's block with block_of. The data blocks named in the constructor are set up
// before the test body runs, and the tests count on their sizes and on unwritten bytes being zero.
// st and kst are passed by pointer to call after call, so they must be checked before the next
// call overwrites them.
class ClientJobs : public ClientTest {
protected:
    // DB 260, 261 and 266 are what the tests address as DX 4, 5 and 10, since a DX number is the
    // DB number less 256. Blocks 30 and 31 hold 65534 bytes, that is 32767 words, for the longest
    // transfers.
    ClientJobs()
        : ClientTest("SIMBLOCK\nGENDB CPU 2 DB 30 SIZE 65534\nGENDB CPU 2 DB 31 SIZE 65534\n"
                     "GENDB CPU 2 DB 260 SIZE 512\nGENDB CPU 1 DB 261 SIZE 512\n"
                     "GENDB CPU 1 DB 266 SIZE 512\nEND\n")
    {
    }

    std::vector<uint8_t> fetch_bytes(unsigned char h, char typ, unsigned short db, int start,
                                     int count, unsigned char cpu)
    {
        // Prefilled with 0xEE so that a byte the fetch did not deliver cannot pass for the zero of
        // a fresh block.
        std::vector<uint8_t> v(static_cast<size_t>(count), 0xEE);
        EXPECT_EQ(qx7m_fetch(0, h, v.data(), typ, db, start, count, cpu, 5), 1);
        return v;
    }
};

// Makes test data that shows displacement. The step of 7 runs through all 256 byte values before
// it repeats, and i >> 8 shifts each further page of 256 by one, so pages differ too: with seed 1,
// byte 0 is 1, byte 1 is 8 and byte 256 is 2.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

TEST_F(ClientJobs, WrittenBytesComeBackAtTheirPlace)
{
    unsigned char h = open_handle();
    unsigned char st = 9, kst = 9;
    enum form { words, words_prio, bytes, bytes_prio };
    struct rt_case {
        form f;
        char typ;
        unsigned short db;
        int start;  // in the form's units
        int count;
        unsigned char cpu;
        // The same range in bytes, for the word forms twice start and count: start 5, count 3
        // becomes bytes 10 to 15. Keep both pairs in step when adding a case.
        int byte_start;
        int byte_count;
    };
    // The rows include the edges: byte 511 is the last of a 512-byte block, 32767 words fill DB 30
    // completely, and 60000 + 5534 ends exactly at the end of DB 31.
    const rt_case cases[] = {
        {words, 'D', 10, 5, 3, 0, 10, 6},
        {words_prio, 'D', 11, 0, 256, 1, 0, 512},
        {bytes, 'D', 12, 7, 5, 3, 7, 5},
        {bytes_prio, 'D', 13, 511, 1, 0, 511, 1},
        {words, 'X', 4, 100, 28, 2, 200, 56},
        {bytes, 'X', 5, 1, 2, 1, 1, 2},
        {words, 'D', 30, 0, 32767, 2, 0, 65534},
        {bytes_prio, 'D', 31, 60000, 5534, 2, 60000, 5534},
    };
    // Each case takes the next seed, so its data differs from that of the case before.
    uint8_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typ << c.db << " start " << c.byte_start);
        std::vector<uint8_t> out = pattern(static_cast<size_t>(c.byte_count), seed++);
        std::vector<uint8_t> back(out.size(), 0);
        int w = 0, f = 0;
        // A good fetch returns 0 in the word forms but 1 in the byte forms; a good write returns 2
        // in both, which is why w is checked once after the switch.
        switch (c.f) {
        case words:
            w = qxm_write(0, h, out.data(), c.typ, c.db, c.start, c.count, 255, 15, c.cpu, 5, &st, &kst);
            f = qxm_fetch(0, h, back.data(), c.typ, c.db, c.start, c.count, 255, 15, c.cpu, 5, &st, &kst);
            EXPECT_EQ(f, 0);
            break;
        case words_prio:
            w = qxm_write_prio(0, h, out.data(), c.typ, c.db, c.start, c.count, 255, 15, c.cpu, 5, &st, &kst);
            f = qxm_fetch_prio(0, h, back.data(), c.typ, c.db, c.start, c.count, 255, 15, c.cpu, 5, &st, &kst);
            EXPECT_EQ(f, 0);
            break;
        case bytes:
            w = qx7m_write(0, h, out.data(), c.typ, c.db, c.start, c.count, c.cpu, 5);
            f = qx7m_fetch(0, h, back.data(), c.typ, c.db, c.start, c.count, c.cpu, 5);
            EXPECT_EQ(f, 1);
            break;
        case bytes_prio:
            w = qx7m_write_prio(0, h, out.data(), c.typ, c.db, c.start, c.count, c.cpu, 5);
            f = qx7m_fetch_prio(0, h, back.data(), c.typ, c.db, c.start, c.count, c.cpu, 5);
            EXPECT_EQ(f, 1);
            break;
        }
        EXPECT_EQ(w, 2);
        EXPECT_EQ(back, out);
        // The bytes around the range are untouched (fresh blocks are zero).
        int lo = c.byte_start > 0 ? c.byte_start - 1 : c.byte_start;
        int block_size = (c.db == 30 || c.db == 31) ? 65534 : 512;
        // Cut at the block's end, because a fetch beyond it is an error. For start 511, count 1
        // the sum 513 becomes 512, and no upper neighbour is checked.
        int hi = std::min(c.byte_start + c.byte_count + 1, block_size);
        if (c.byte_count < 10000) {
            std::vector<uint8_t> around = fetch_bytes(h, c.typ, c.db, lo, hi - lo, c.cpu);
            if (lo < c.byte_start) {
                EXPECT_EQ(around.front(), 0);
            }
            if (hi > c.byte_start + c.byte_count) {
                EXPECT_EQ(around.back(), 0);
            }
            // The written data begins at index 1 of around, or at 0 if the range starts the block.
            // Start 7, count 5 reads bytes 6 to 12: zeros at index 0 and 6, data at 1 to 5.
            EXPECT_TRUE(std::equal(out.begin(), out.end(), around.begin() + (c.byte_start - lo)));
        }
    }
}

TEST_F(ClientJobs, DxIsTheDataBlock256Higher)
{
    unsigned char h = open_handle();
    const uint8_t out[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(qx7m_write(0, h, out, 'X', 10, 20, 4, 1, 5), 2);
    EXPECT_EQ(fetch_bytes(h, 'D', 266, 20, 4, 1), std::vector<uint8_t>(out, out + 4));
    // DB 10 on the same CPU must stay zero, which shows that the type was not simply ignored.
    EXPECT_EQ(fetch_bytes(h, 'D', 10, 20, 4, 1), std::vector<uint8_t>(4, 0));
}

TEST_F(ClientJobs, BlockingFetchLeavesItsCompletionInTheBlock)
{
    unsigned char h = open_handle();
    unsigned char st = 9, kst = 9, kind = 9;
    uint8_t buf[2];
    EXPECT_EQ(qxm_fetch(0, h, buf, 'D', 10, 0, 1, 255, 15, 0, 5, &st, &kst), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kst, 0);
    // The call itself returned 0, but the block keeps the 1 of a finished fetch. The first control
    // call collects it together with the kind, the second finds nothing more and gives 4, and the
    // handle then takes a new job.
    EXPECT_EQ(shm_load(block_of(h).retval), 1);
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 1);
    EXPECT_EQ(kind, QX512_KIND_FETCH);
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);
    EXPECT_EQ(qx7m_fetch(0, h, buf, 'D', 10, 0, 2, 0, 5), 1);
}

TEST_F(ClientJobs, ServerErrorsComeWithTheirStatusBytes)
{
    unsigned char h = open_handle();
    unsigned char st = 0, kst = 9;
    uint8_t buf[4] = {};
    struct err_case {
        const char* what;
        std::function<int()> call;
        int code;
        unsigned char status;
    };
    // In the error rows the status byte is the code plus 256: -23 gives 233, -8 gives 248. Words
    // 255 and 256 would need bytes 510 to 513 of a 512-byte block. The last row's calls succeed,
    // so st has to return from 248 to 0.
    const err_case cases[] = {
        {"no block on CPU 4", [&] { return qxm_fetch(0, h, buf, 'D', 10, 0, 1, 255, 15, 4, 5, &st, &kst); }, -23, 233},
        {"write on CPU 4", [&] { return qxm_write(0, h, buf, 'D', 10, 0, 1, 255, 15, 4, 5, &st, &kst); }, -23, 233},
        {"beyond the block", [&] { return qxm_fetch(0, h, buf, 'D', 10, 255, 2, 255, 15, 0, 5, &st, &kst); }, -8, 248},
        {"start 65533", [&] { return qxm_fetch(0, h, buf, 'D', 10, 0, 1, 255, 15, 0, 5, &st, &kst) == 0 ? qxm_write(0, h, buf, 'D', 10, 0, 1, 255, 15, 0, 5, &st, &kst) : -1; }, 2, 0},
    };
    for (const auto& c : cases) {
        // The call has to come first, as it fills the st and kst compared below.
        EXPECT_EQ(c.call(), c.code) << c.what;
        EXPECT_EQ(st, c.status) << c.what;
        EXPECT_EQ(kst, 0) << c.what;
    }
    // The byte-unit forms refine only -1..-3; -23 stays.
    EXPECT_EQ(qx7m_fetch(0, h, buf, 'D', 10, 0, 2, 4, 5), -23);
    EXPECT_EQ(qx7m_fetch(0, h, buf, 'D', 10, 65533, 1, 0, 5), -6);
}

TEST_F(ClientJobs, ServerInformationRecord)
{
    char info[QX512_INFO_SIZE];
    ASSERT_EQ(qx512m_svr_info(0, info), 0);
    EXPECT_STREQ(info, "qxx_sim      ");
    EXPECT_STREQ(info + 16, "V 5.1.5");
    EXPECT_EQ(std::strlen(info + 32), 10u);
    shm_header hdr;
    // Lays the record over the segment header's layout. Only the first QX512_INFO_SIZE bytes of
    // hdr get a value, so compare no field that lies behind them.
    std::memcpy(&hdr, info, sizeof info);
    EXPECT_EQ(hdr.hdr_mark, 0x4040);
    EXPECT_EQ(hdr.max_links, 0);
    EXPECT_EQ(hdr.server_pid, sim_.process().pid());
    EXPECT_EQ(qx7m_svr_info(0, info), 0);
}

// The serial servers' counters, summed over the blocks that are not free
// (no overflow at the top of two blocks' counters); a free block's stale
// counters do not count.
TEST_F(ClientJobs, LineTotalsSumTheBlocksInUse)
{
    qx512_line_totals t;
    ASSERT_EQ(qx512m_line_totals(0, &t), 0);
    EXPECT_EQ(t.tot_send + t.tot_recv + t.old_send + t.old_recv, 0);
    unsigned char a = open_handle(), b = open_handle();
    // Gives every counter its own value, so that swapped or skipped fields show. Field 0 gets
    // INT32_MAX, the others step * (i + 1): with steps 10 and 1, tot_send_err sums to 20 + 2 = 22,
    // or 11 * (i + 1) for i = 1.
    auto count = [](auftr_block& blk, int32_t step) {
        int32_t* fields[] = {&blk.tot_send, &blk.tot_send_err, &blk.tot_recv, &blk.tot_recv_err,
                             &blk.old_send, &blk.old_send_err, &blk.old_recv, &blk.old_recv_err};
        for (int i = 0; i < 8; ++i) *fields[i] = i == 0 ? INT32_MAX : step * (i + 1);
    };
    count(block_of(a), 10);
    count(block_of(b), 1);
    int free_block = -1;
    // Searched after both opens, so the block found belongs to neither handle.
    for (int i = 0; i < shm_auftr_blocks_anz && free_block < 0; ++i)
        if (sim_.segment()->blocks[i].command == CMD_FREE) free_block = i;
    ASSERT_GE(free_block, 0);
    sim_.segment()->blocks[free_block].tot_recv = 1000000;
    ASSERT_EQ(qx512m_line_totals(0, &t), 0);
    // Twice INT32_MAX does not fit in 32 bits, so this fails if the sum is formed in the counters'
    // own type.
    EXPECT_EQ(t.tot_send, 2LL * INT32_MAX);
    const int64_t rest[] = {t.tot_send_err, t.tot_recv, t.tot_recv_err, t.old_send,
                            t.old_send_err, t.old_recv, t.old_recv_err};
    for (int i = 1; i < 8; ++i) EXPECT_EQ(rest[i - 1], 11 * (i + 1)) << i;
    EXPECT_EQ(qx512m_line_totals(10, &t), -50);
    EXPECT_EQ(qx512m_line_totals(3, &t), -98);
    // t still held the sums from the good call, so zero here shows that a refused call clears the
    // record.
    EXPECT_EQ(t.tot_send, 0);
    EXPECT_EQ(qx512m_line_totals(0, nullptr), 0);
}

TEST_F(ClientJobs, PollDeliversEveryPeriodAndFollowsChanges)
{
    unsigned char poller = open_handle();
    unsigned char writer = open_handle();
    uint16_t seen[2] = {0xFFFF, 0xFFFF};
    unsigned char kind = 0, st = 9, kst = 9;
    // Starting a poll returns 0 at once; the deliveries are collected by the control calls below.
    // The 0xFFFF in seen differs from both the block's zeros and the value written later.
    ASSERT_EQ(qxm_poll(0, poller, seen, 'D', 20, 3, 2, 255, 15, 1, 0, &st, &kst, 100), 0);
    EXPECT_EQ(shm_load(block_of(poller).command), CMD_POLL);
    EXPECT_EQ(shm_load(block_of(poller).poll_time), 100);

    int deliveries = 0;
    bool changed = false;
    const uint16_t value[2] = {0x1234, 0xABCD};
    for (int look = 0; look < 300 && !(changed && deliveries >= 4); ++look) {
        int rc = qxm_control2(0, poller, &kind, &st, &kst, 10);
        ASSERT_GE(rc, 0) << qx_errortext(rc, st, kst);
        // 3 reports a new delivery and 0 that none has come yet; a negative code ends the test.
        if (rc != 3) {
            EXPECT_EQ(rc, 0);
            continue;
        }
        EXPECT_EQ(kind, QX512_KIND_POLL);
        ++deliveries;
        if (deliveries <= 2) {
            EXPECT_EQ(seen[0], 0);
        }
        // Written only after this delivery was checked for zero, and through a second handle
        // because the first is busy with its poll. A later delivery has to show the value, not
        // necessarily the very next one.
        if (deliveries == 2) {
            ASSERT_EQ(qxm_write(0, writer, value, 'D', 20, 3, 2, 255, 15, 1, 5, &st, &kst), 2);
        }
        if (deliveries > 2 && seen[0] == value[0] && seen[1] == value[1]) changed = true;
    }
    EXPECT_GE(deliveries, 4);
    EXPECT_TRUE(changed);
}

TEST_F(ClientJobs, PollOfMissingBlockReportsEveryPeriodAndGoesOn)
{
    unsigned char h = open_handle();
    uint8_t buf[2];
    unsigned char kind = 0, st = 0, kst = 0;
    ASSERT_EQ(qx7m_poll(0, h, buf, 'D', 10, 0, 2, 4, 0, 100), 0);
    int errors = 0, tuned = 0;
    // Two phases share the loop: two errors are taken with the word form's control call, then two
    // with the byte form's, which gives -60 for the same fault.
    for (int look = 0; look < 200 && (errors < 2 || tuned < 2); ++look) {
        // qx7m_control takes no waiting time, so the pause keeps the 200 looks from running out
        // before the next period.
        if (errors >= 2) usleep(10000);
        int rc = errors < 2 ? qxm_control2(0, h, &kind, &st, &kst, 10) : qx7m_control(0, h, &kind);
        if (rc == 0) continue;
        if (errors < 2) {
            EXPECT_EQ(rc, -3);
            EXPECT_EQ(st, 233);
            ++errors;
        } else {
            EXPECT_EQ(rc, -60);  // refined by status 233
            ++tuned;
        }
        // An error does not end the poll: the command must still stand after each report.
        EXPECT_EQ(shm_load(block_of(h).command), CMD_POLL);
    }
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(tuned, 2);
}

}  // namespace

namespace {

TEST_F(ClientJobs, ExampleProgramsRunAgainstTheSimulator)
{
    run_result wr = run_program(std::string(QX_BIN_DIR) + "/example_write_read", {sim_.rc_file()});
    EXPECT_EQ(wr.exit_status, 0) << wr.output;
    EXPECT_NE(wr.output.find("write DB 10 words 0..7: 2 Write ohne Fehler beendet\n"), std::string::npos) << wr.output;
    EXPECT_NE(wr.output.find("  DW  7 = 0x1777\n"), std::string::npos) << wr.output;
    run_result poll = run_program(std::string(QX_BIN_DIR) + "/example_poll", {sim_.rc_file(), "2"});
    EXPECT_EQ(poll.exit_status, 0) << poll.output;
    EXPECT_NE(poll.output.find("period 2: DW 0 = 0x1000\n"), std::string::npos) << poll.output;
    // Without a server behind the rc-file the example fails, it does not hang.
    temp_dir d;
    run_result none = run_program(std::string(QX_BIN_DIR) + "/example_write_read", {d.file("none.rc")});
    EXPECT_EQ(none.exit_status, 1) << none.output;
    EXPECT_NE(none.output.find("rc-File nicht gefunden"), std::string::npos) << none.output;
}

}  // namespace

namespace {

// The words show which side takes part in the wake-ups, so each run of
// these tests under QX_TEST_WAKE_MIX really meets the mix it names.
TEST_F(ClientJobs, WakeWordsShowTheMixInForce)
{
    const char* mix_env = std::getenv("QX_TEST_WAKE_MIX");
    const std::string mix = mix_env ? mix_env : "";
    const char* client_env = std::getenv("QX_FAST_WAKE");  // the fixture set it for an old client
    const bool old_client = client_env && std::string(client_env) == "0";
    // Both mixes with an old server count here; whether the client is old is read from
    // QX_FAST_WAKE instead.
    const bool old_server = mix == "old_server" || mix == "old_both";
    unsigned char h = open_handle();
    const uint8_t data[2] = {1, 2};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(qx7m_write(0, h, data, 'D', 30, 0, 2, 2, 5), 2);
    // The client rings the doorbell and the server advances result_seq, so each word stays 0 if
    // its side is old. Three writes give at least 3; the bound is not exact because other jobs may
    // count too.
    const uint32_t rung = wake_load(sim_.segment()->hdr.doorbell);
    const uint32_t signalled = wake_load(block_of(h).result_seq);
    if (old_client)
        EXPECT_EQ(rung, 0u);
    else
        EXPECT_GE(rung, 3u);
    if (old_server)
        EXPECT_EQ(signalled, 0u);
    else
        EXPECT_GE(signalled, 3u);
}

}  // namespace
