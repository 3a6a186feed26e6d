// Start-only jobs and the control calls that follow them. A stopped
// server (SIGSTOP) holds each started job in its block, where the test
// reads what the library wrote.
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "client_fixture.h"

namespace {

class ClientControl : public ClientTest {
protected:
    ClientControl() : ClientTest("SIMBLOCK\nGENDB CPU 2 DB 261 SIZE 512\nEND\n") {}

    // Calls fn every 10 ms until it answers non-zero (at most 3 s).
    static int until_done(const std::function<int()>& fn)
    {
        // A negative error code ends the loop just as a completion does, so callers compare the
        // exact code. If fn stays at 0 for all 300 rounds, 0 comes back and that comparison fails.
        int rc = 0;
        for (int i = 0; i < 300 && rc == 0; ++i) {
            rc = fn();
            if (rc == 0) usleep(10000);
        }
        return rc;
    }
};

long ms_since(const timeval& t0)
{
    // The microsecond difference may be negative when a second boundary lies between the two
    // readings, and the sum still comes out right: from 1.990000 to 2.040000 it is 1000 + (-950) =
    // 50 ms.
    timeval t1;
    gettimeofday(&t1, nullptr);
    return (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_usec - t0.tv_usec) / 1000;
}

TEST_F(ClientControl, StartedJobsCarryTheirParameters)
{
    unsigned char h = open_handle();
    auftr_block& b = block_of(h);
    unsigned char st = 0, kst = 0, kind = 0;
    const uint8_t stored[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Known contents for the fetch cases: bytes 6 to 13 of DB 10, and bytes 0 to 7 of DX 5 on CPU
    // 2. No case writes the DX block, so its expectations are slices of stored.
    ASSERT_EQ(qx7m_write(0, h, stored, 'D', 10, 6, 8, 0, 5), 2);
    ASSERT_EQ(qx7m_write(0, h, stored, 'X', 5, 0, 8, 2, 5), 2);
    const uint8_t out[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    uint8_t dest[8];

    // One row per start call: the call itself, the block fields it must leave behind, and how the
    // job must end.
    struct started {
        const char* what;
        std::function<int()> start;
        uint8_t command;
        char typ;
        uint16_t db;
        int32_t start_byte, count;
        uint8_t km_byte, km_bit, cpu;
        bool bytes_form;  // followed with qx7m_control
        // 2 stands for a finished write and 1 for a finished fetch; the expected kind is derived
        // from it too.
        int done;         // the control call's completion
        // Null skips the comparison of the destination.
        const uint8_t* fetched;  // what the destination holds afterwards
    };
    // The qxm calls count in words and the block in bytes, so word 3 with 2 words becomes start 6,
    // count 4. The qx7m calls pass bytes through unchanged, odd values included, and fill in 255
    // and 15 for km_byte and km_bit. Row order matters: "fetch" expects the start of out because
    // the writes before it put that at byte 6.
    const started cases[] = {
        {"write", [&] { return qxm_write_strt(0, h, out, 'D', 10, 3, 2, 10, 3, 1, 5, &st, &kst); }, 2, 'D', 10, 6, 4, 10, 3, 1, false, 2, nullptr},
        {"prio write", [&] { return qxm_write_prio_strt(0, h, out, 'D', 10, 3, 3, 255, 15, 0, 5, &st, &kst); }, 22, 'D', 10, 6, 6, 255, 15, 0, false, 2, nullptr},
        {"fetch", [&] { return qxm_fetch_strt(0, h, dest, 'D', 10, 3, 1, 255, 15, 0, 5, &st, &kst); }, 1, 'D', 10, 6, 2, 255, 15, 0, false, 1, out},
        {"prio fetch DX", [&] { return qxm_fetch_prio_strt(0, h, dest, 'X', 5, 1, 2, 4, 7, 2, 5, &st, &kst); }, 21, 'X', 5, 2, 4, 4, 7, 2, false, 1, stored + 2},
        {"bytes write", [&] { return qx7m_write_strt(0, h, out, 'D', 10, 7, 5, 0, 5); }, 2, 'D', 10, 7, 5, 255, 15, 0, true, 2, nullptr},
        {"bytes prio write", [&] { return qx7m_write_prio_strt(0, h, out, 'D', 10, 6, 1, 0, 5); }, 22, 'D', 10, 6, 1, 255, 15, 0, true, 2, nullptr},
        {"bytes fetch", [&] { return qx7m_fetch_strt(0, h, dest, 'D', 10, 6, 6, 0, 0); }, 1, 'D', 10, 6, 6, 255, 15, 0, true, 1, nullptr},
        {"bytes prio fetch", [&] { return qx7m_fetch_prio_strt(0, h, dest, 'X', 5, 3, 3, 2, 5); }, 21, 'X', 5, 3, 3, 255, 15, 2, true, 1, stored + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The largest count is 6 and dest has 8 bytes, so the byte after the data is always inside
        // the array and shows an overrun.
        std::memset(dest, 0xEE, sizeof dest);
        {
            // The pause must cover all block checks, since a running server could serve the job
            // and change the fields first. It must also end before until_done, or no result would
            // arrive.
            paused_server stopped(sim_.process().pid());
            ASSERT_EQ(c.start(), 0);
            EXPECT_EQ(shm_load(b.command), c.command);
            EXPECT_EQ(shm_load(b.retval), 0);
            EXPECT_EQ(shm_load(b.caccess), 0);
            EXPECT_EQ(b.block_typ, c.typ);
            EXPECT_EQ(b.db_nr, c.db);
            EXPECT_EQ(b.start, c.start_byte);
            EXPECT_EQ(b.count, c.count);
            EXPECT_EQ(b.km_byte, c.km_byte);
            EXPECT_EQ(b.km_bit, c.km_bit);
            EXPECT_EQ(b.rcpu, c.cpu);
            // Only a write has its data in the block's buffer before the server runs; a fetch has
            // nothing there to compare yet.
            if (c.command == 2 || c.command == 22) {
                const uint8_t* buf = block_buffer(sim_.segment(), getserver(0)->handles[h].job_block);
                EXPECT_EQ(std::memcmp(buf, out, static_cast<size_t>(c.count)), 0);
            }
            // The job is still pending, so the look answers 0 and must not disturb it.
            EXPECT_EQ(c.bytes_form ? qx7m_control(0, h, &kind) : qxm_control2(0, h, &kind, &st, &kst, 0), 0);
        }
        int rc = until_done([&] { return c.bytes_form ? qx7m_control(0, h, &kind) : qxm_control2(0, h, &kind, &st, &kst, 0); });
        EXPECT_EQ(rc, c.done);
        EXPECT_EQ(kind, c.done == 2 ? QX512_KIND_WRITE : QX512_KIND_FETCH);
        if (c.fetched) {
            EXPECT_EQ(std::memcmp(dest, c.fetched, static_cast<size_t>(c.count)), 0);
            EXPECT_EQ(dest[c.count], 0xEE);  // not a byte more
        }
        // The look that returned the completion also consumed it, so the next one finds nothing to
        // report and answers 4.
        EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);
    }
    // The writes above left DW 3..5 of DB 10 as A1..A6 with A1 again at byte 6.
    uint8_t now[6];
    ASSERT_EQ(qx7m_fetch(0, h, now, 'D', 10, 6, 6, 0, 5), 1);
    // The prio write left A1..A6 at bytes 6 to 11, "bytes write" then put A1..A5 at 7 to 11, and
    // "bytes prio write" put A1 at 6.
    const uint8_t expect[6] = {0xA1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    EXPECT_EQ(std::memcmp(now, expect, 6), 0);
}

TEST_F(ClientControl, PollAndSetTimeStartWithTheirOwnFields)
{
    unsigned char poll_h = open_handle();
    unsigned char time_h = open_handle();
    unsigned char st = 0, kst = 0, kind = 0;
    uint8_t dest[4];
    {
        paused_server stopped(sim_.process().pid());
        ASSERT_EQ(qxm_poll(0, poll_h, dest, 'D', 12, 2, 2, 255, 15, 3, 0, &st, &kst, 250), 0);
        auftr_block& p = block_of(poll_h);
        EXPECT_EQ(shm_load(p.command), CMD_POLL);
        EXPECT_EQ(p.poll_time, 250);
        // Word 2 and 2 words, in bytes.
        EXPECT_EQ(p.start, 4);
        EXPECT_EQ(p.count, 4);
        EXPECT_EQ(p.rcpu, 3);

        ASSERT_EQ(qx7m_set_time_strt(0, time_h, 'D', 10, 8, 0x11223344u, 1, 5), 0);
        auftr_block& t = block_of(time_h);
        EXPECT_EQ(shm_load(t.command), CMD_SET_TIME);
        EXPECT_EQ(t.start, 8);
        EXPECT_EQ(t.count, 4);
        EXPECT_EQ(t.rcpu, 1);
        // Copying the four bytes into an integer of the same width keeps the check independent of
        // the machine's byte order.
        uint32_t value = 0;
        std::memcpy(&value, block_buffer(sim_.segment(), getserver(0)->handles[time_h].job_block), 4);
        EXPECT_EQ(value, 0x11223344u);
    }
    // 3 reports a delivered poll period.
    EXPECT_EQ(until_done([&] { return qxm_control2(0, poll_h, &kind, &st, &kst, 0); }), 3);
    // The simulator never serves a clock job: it stays running.
    EXPECT_EQ(qxm_control2(0, time_h, &kind, &st, &kst, 50), 0);
    EXPECT_EQ(kind, QX512_KIND_SET_TIME);
    // The older control call refuses a clock job with -18 where control2 answers 0. The command
    // checked next shows that the refusal leaves the job in place.
    EXPECT_EQ(qxm_control(0, time_h, &kind, &st, &kst, 0), -18);
    EXPECT_EQ(shm_load(block_of(time_h).command), CMD_SET_TIME);
    // Closing ends both the poll and the clock job.
    EXPECT_EQ(qx512m_close_auftr(0, poll_h, 5), 0);
    EXPECT_EQ(qx7m_close_task(0, time_h, 5), 0);
}

TEST_F(ClientControl, ResultsAreClearedByControl2AndKeptByControl)
{
    unsigned char h = open_handle();
    auftr_block& b = block_of(h);
    unsigned char st = 0, kst = 0, kind = 0;
    uint8_t buf[2] = {};

    // A finished write: control2 clears retval, control leaves it.
    ASSERT_EQ(qxm_write_strt(0, h, buf, 'D', 10, 0, 1, 255, 15, 0, 5, &st, &kst), 0);
    EXPECT_EQ(until_done([&] { return qxm_control2(0, h, &kind, &st, &kst, 0); }), 2);
    EXPECT_EQ(shm_load(b.retval), 0);
    ASSERT_EQ(qxm_write_strt(0, h, buf, 'D', 10, 0, 1, 255, 15, 0, 5, &st, &kst), 0);
    EXPECT_EQ(until_done([&] { return qxm_control(0, h, &kind, &st, &kst, 0); }), 2);
    // The result now exists twice, in the handle and in the block. That is why control can repeat
    // its 2 and control2 can still collect one afterwards, before 4 appears.
    EXPECT_EQ(shm_load(b.retval), 2);
    EXPECT_EQ(qxm_control(0, h, &kind, &st, &kst, 0), 2);   // the handle's result
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 2);  // the block's, now taken
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);

    // A failed fetch: control clears retval, control2 leaves it.
    ASSERT_EQ(qxm_fetch_strt(0, h, buf, 'D', 10, 0, 1, 255, 15, 4, 5, &st, &kst), 0);
    // The start with CPU 4 returned 0, so the error surfaces only here, when the job is looked at.
    EXPECT_EQ(until_done([&] { return qxm_control(0, h, &kind, &st, &kst, 0); }), -23);
    EXPECT_EQ(st, 233);
    EXPECT_EQ(shm_load(b.retval), 0);
    ASSERT_EQ(qxm_fetch_strt(0, h, buf, 'D', 10, 0, 1, 255, 15, 4, 5, &st, &kst), 0);
    EXPECT_EQ(until_done([&] { return qxm_control2(0, h, &kind, &st, &kst, 0); }), -23);
    EXPECT_EQ(shm_load(b.retval), -23);
    // Because retval stayed at -23, the failure is reported a second time; only the third look
    // answers 4.
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), -23);
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);

    // A start-only failure of the checks is found by the next look.
    EXPECT_EQ(qxm_write_strt(0, h, buf, 'D', 10, 0, 0, 255, 15, 0, 5, &st, &kst), -7);
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), -7);
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);
}

TEST_F(ClientControl, HandleChecksAndThePlainSleep)
{
    unsigned char h = open_handle();
    unsigned char st = 7, kst = 7, kind = 7;
    // On a handle without any job the two calls differ: control2 answers 4, control answers 0 with
    // no kind.
    EXPECT_EQ(qxm_control2(0, h, &kind, &st, &kst, 0), 4);
    EXPECT_EQ(qxm_control(0, h, &kind, &st, &kst, 0), 0);
    EXPECT_EQ(kind, QX512_KIND_NONE);
    // 32 is outside the handle range, while 9 is a valid number that was never opened. The latter
    // also gets the error stored in its own entry.
    EXPECT_EQ(qxm_control2(0, 32, &kind, &st, &kst, 0), -16);
    EXPECT_EQ(qxm_control2(0, 9, &kind, &st, &kst, 0), -14);
    EXPECT_EQ(getserver(0)->handles[9].result, -14);
    EXPECT_EQ(qx7m_control(0, 9, &kind), -14);

    timeval t0;
    // Set to a non-zero value again so that an untouched output can be told from a cleared one.
    st = kst = 7;
    gettimeofday(&t0, nullptr);
    // Handle number 100 names no job: the call just waits out its 50 ms and returns 0. Only the
    // lower bound is checked, as scheduling can lengthen the sleep.
    EXPECT_EQ(qxm_control2(0, 100, &kind, &st, &kst, 50), 0);
    EXPECT_GE(ms_since(t0), 50);
    EXPECT_EQ(st, 7);  // control2 leaves the outputs alone for the sleep
    gettimeofday(&t0, nullptr);
    EXPECT_EQ(qxm_control(0, 100, &kind, &st, &kst, 50), 0);
    EXPECT_GE(ms_since(t0), 50);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kst, 0);
}

}  // namespace
