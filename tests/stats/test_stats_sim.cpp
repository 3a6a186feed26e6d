// The simulator's figures: a table of jobs gives exactly the counts and
// histogram entries expected, and a restart starts a new area.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include "client_fixture.h"
#include "result_codes.h"
#include "stats_reading.h"

namespace {

// The rc text passed up here decides which rows of the table below are refused: DB 3 has no ACCESS
// line, and DB 5 has one for reading only. Change the two together.
class SimStats : public ClientTest {
protected:
    SimStats() : ClientTest("RESTRICTED_ACCESS\nACCESS R DB 5\nACCESS RW DB 2\n") {}
};

struct sim_case {
    const char* what;
    uint8_t command;
    unsigned short db;
    int start, count;
    unsigned char cpu;
    int8_t code;
};

// DB 5 may only be read; DB 2 both; DB 3 neither; CPU 0..3 have DB 1..255 of 512 bytes.
const sim_case cases[] = {
    {"good fetch", CMD_FETCH, 5, 0, 16, 0, RET_FETCH_DONE},
    {"good fetch again", CMD_FETCH, 2, 100, 200, 0, RET_FETCH_DONE},
    {"good priority fetch", CMD_PRIO_FETCH, 5, 0, 2, 1, RET_FETCH_DONE},
    {"good write", CMD_WRITE, 2, 0, 10, 0, RET_WRITE_DONE},
    {"good priority write", CMD_PRIO_WRITE, 2, 10, 4, 0, RET_WRITE_DONE},
    {"refused read", CMD_FETCH, 3, 0, 2, 0, RET_NO_READ_RIGHT},
    {"refused write", CMD_WRITE, 5, 0, 2, 0, RET_NO_WRITE_RIGHT},
    {"failed: no such block", CMD_FETCH, 2, 0, 2, 9, RET_NO_SUCH_DB},
    {"failed: beyond the block", CMD_WRITE, 2, 500, 100, 0, RET_BEYOND_DB},
};

// Runs one row through the client call for its command and returns that call's result. The buffer
// is the target of a fetch and the source of a write. Any command without a case of its own goes
// out as a priority write.
int run(const sim_case& c, unsigned char h)
{
    std::vector<uint8_t> data(static_cast<size_t>(c.count), 0x5a);
    switch (c.command) {
    case CMD_FETCH: return qx7m_fetch(0, h, data.data(), 'D', c.db, c.start, c.count, c.cpu, 10);
    case CMD_PRIO_FETCH: return qx7m_fetch_prio(0, h, data.data(), 'D', c.db, c.start, c.count, c.cpu, 10);
    case CMD_WRITE: return qx7m_write(0, h, data.data(), 'D', c.db, c.start, c.count, c.cpu, 10);
    default: return qx7m_write_prio(0, h, data.data(), 'D', c.db, c.start, c.count, c.cpu, 10);
    }
}

}  // namespace

// Runs each row once, then works out the expected figures from the same table, so a new row needs
// no new numbers here. The counts are compared as they stand, not against the first reading, so
// the server must have run no job before.
TEST_F(SimStats, TableOfJobsGivesExactCountsBytesAndHistogramEntries)
{
    const qx_stats_area before = read_stats(sim_.rc_file());
    EXPECT_EQ(before.server_pid, sim_.process().pid());
    EXPECT_STREQ(before.server_name, "qxx_sim");
    EXPECT_EQ(before.max_links, 0u);
    EXPECT_GT(before.start_time_ns, 0);
    unsigned char h = open_handle();
    // Longest client call per command slot, the measured bound for the histogram check at the end.
    uint64_t longest_ns[QX_STATS_COMMANDS] = {};
    for (const sim_case& c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        const int r = run(c, h);
        uint64_t& longest = longest_ns[qx_stats_command_slot(c.command)];
        longest = std::max(longest, ns_since(t0));
        EXPECT_EQ(r, c.code) << c.what;
    }
    const qx_stats_area a = read_stats(sim_.rc_file());
    uint64_t from_plc = 0, to_plc = 0;
    for (int k = 0; k < QX_STATS_COMMANDS; ++k) {
        // Refused and failed jobs count like good ones. The fetch slot expects 4: two good, one
        // refused, one with no such block. A slot without a row must stay at 0.
        uint64_t want = 0;
        for (const sim_case& c : cases)
            if (qx_stats_command_slot(c.command) == k) ++want;
        const qx_stats_command& got = a.commands[k];
        EXPECT_EQ(got.started, want) << qx_stats_command_name[k];
        EXPECT_EQ(ended_total(got), want) << qx_stats_command_name[k];
        EXPECT_EQ(bucket_total(got), want) << qx_stats_command_name[k];
    }
    for (const sim_case& c : cases) {
        uint64_t want = 0;
        // Rows sharing command and code add up: both good fetches land in one counter, so each of
        // them expects 2 there.
        for (const sim_case& o : cases)
            if (qx_stats_command_slot(o.command) == qx_stats_command_slot(c.command) && o.code == c.code) ++want;
        EXPECT_EQ(ended(a, c.command, c.code), want) << c.what;
        // Only successful jobs add bytes: 16 + 200 + 2 = 218 from the PLC and 10 + 4 = 14 to it.
        // The 100 bytes of the write beyond the block must not appear.
        if (c.code == RET_FETCH_DONE) from_plc += static_cast<uint64_t>(c.count);
        if (c.code == RET_WRITE_DONE) to_plc += static_cast<uint64_t>(c.count);
    }
    EXPECT_EQ(a.bytes_from_plc, from_plc);
    EXPECT_EQ(a.bytes_to_plc, to_plc);
    // Each job is recorded within the time its client call took (on a loaded
    // machine that may be long, so the bound is measured, not assumed): no
    // entry above the bucket of the longest call of its command.
    for (int k = 0; k < QX_STATS_COMMANDS; ++k)
        EXPECT_EQ(entries_above(a.commands[k], longest_ns[k]), 0u)
            << qx_stats_command_name[k] << " longest call " << longest_ns[k] << " ns";
}

TEST_F(SimStats, EveryPollResultDeliveredIsOneEndedPoll)
{
    unsigned char h = open_handle();
    uint8_t data[8];
    ASSERT_EQ(qx7m_poll(0, h, data, 'D', 5, 0, 8, 0, 10, 100), 0);
    unsigned char kind = 0;
    int delivered = 0;
    // Gives up after 400 calls. Only a call without a result sleeps 10 ms, so the sleeps add up to
    // about 4 s at most.
    for (int tries = 0; tries < 400 && delivered < 3; ++tries) {
        const int r = qx7m_control(0, h, &kind);
        if (r == RET_POLL_DONE) ++delivered;
        else usleep(10000);
    }
    ASSERT_EQ(delivered, 3);
    // The task is closed before the figures are read; otherwise further polls could push the count
    // past the upper bound below.
    ASSERT_EQ(qx7m_close_task(0, h, 5), 0);
    const qx_stats_area a = read_stats(sim_.rc_file());
    const qx_stats_command& p = command_of(a, CMD_POLL);
    // Each delivery is one ended poll; one more may have run unseen before the close.
    EXPECT_GE(p.ended[RET_POLL_DONE], 3u);
    EXPECT_LE(p.ended[RET_POLL_DONE], 4u);
    EXPECT_EQ(ended_total(p), p.ended[RET_POLL_DONE]);
    // The difference is unsigned: if more polls had ended than started, it would wrap to a huge
    // number and fail here too.
    EXPECT_LE(p.started - ended_total(p), 1u);
    // Each ended poll brought 8 bytes, so 3 polls give 24 and 4 give 32.
    EXPECT_EQ(a.bytes_from_plc, 8 * p.ended[RET_POLL_DONE]);
}

// Compares copies of the area taken before and after an orderly restart on the same rc-file. The
// first copy stays usable after the area itself is gone.
TEST_F(SimStats, RestartIsSeenAsOneNewAreaAndOrderlyEndRemovesIt)
{
    unsigned char h = open_handle();
    uint8_t data[4];
    ASSERT_EQ(qx7m_fetch(0, h, data, 'D', 5, 0, 4, 0, 10), RET_FETCH_DONE);
    const qx_stats_area first = read_stats(sim_.rc_file());
    EXPECT_EQ(command_of(first, CMD_FETCH).started, 1u);
    // The client detaches before the server stops and has to open again after the restart.
    qx512m_close_shm(0, 2);
    ASSERT_EQ(sim_.stop(), 1);
    qx_stats_area gone{};
    // Calls the reader directly, because read_stats would fail the test on a missing area, which
    // is the expected result here.
    EXPECT_EQ(stats_area_read(sim_.rc_file().c_str(), &gone), STATS_READ_NONE);

    ASSERT_TRUE(sim_.start()) << sim_.process().output();
    ASSERT_EQ(qx512m_open_shm(0, sim_.rc_file().c_str(), -1), 0);
    const qx_stats_area second = read_stats(sim_.rc_file());
    EXPECT_NE(second.server_pid, first.server_pid);
    EXPECT_GE(second.start_time_ns, first.start_time_ns);
    // The first area had counted one fetch, so 0 shows that nothing was carried over.
    EXPECT_EQ(command_of(second, CMD_FETCH).started, 0u);
}

TEST_F(SimStats, AreaLeftByAKilledServerIsTakenOverAtTheNextStart)
{
    unsigned char h = open_handle();
    uint8_t data[4];
    ASSERT_EQ(qx7m_fetch(0, h, data, 'D', 5, 0, 4, 0, 10), RET_FETCH_DONE);
    qx512m_close_shm(0, 2);
    // Kept now, because after the restart the process object reports the new server's pid.
    const int old_pid = sim_.process().pid();
    // SIGKILL cannot be caught, so the server gets no chance to remove its area.
    kill(old_pid, SIGKILL);
    sim_.process().wait_exit(10000);
    // The stale area stays readable, naming the dead server.
    const qx_stats_area stale = read_stats(sim_.rc_file());
    EXPECT_EQ(stale.server_pid, old_pid);

    ASSERT_TRUE(sim_.start()) << sim_.process().output();
    ASSERT_EQ(qx512m_open_shm(0, sim_.rc_file().c_str(), -1), 0);
    const qx_stats_area fresh = read_stats(sim_.rc_file());
    EXPECT_EQ(fresh.server_pid, sim_.process().pid());
    EXPECT_EQ(command_of(fresh, CMD_FETCH).started, 0u);
}

// Needs no server: the copy routine and the bucket and slot functions work on local data alone.
TEST(StatsArea, CopyRefusesAnAreaOfAnotherLayoutAndEndsScribbledTexts)
{
    qx_stats_area src{};
    src.magic = QX_STATS_MAGIC;
    src.layout_version = QX_STATS_LAYOUT_VERSION;
    src.area_size = sizeof src;
    // Fills the name to its last byte, leaving no terminating zero. The copy has to put one in,
    // hence the expected length of one less than the array.
    std::memset(src.server_name, 'x', sizeof src.server_name);
    qx_stats_area out{};
    ASSERT_EQ(stats_area_copy(&src, sizeof src, &out), STATS_READ_OK);
    EXPECT_EQ(std::strlen(out.server_name), sizeof out.server_name - 1);
    EXPECT_EQ(stats_area_copy(&src, sizeof src - 8, &out), STATS_READ_FOREIGN);
    // Size and magic are right again in this call, so only the layout version can cause the
    // refusal.
    src.layout_version = 99;
    EXPECT_EQ(stats_area_copy(&src, sizeof src, &out), STATS_READ_FOREIGN);
    // An upper bound belongs to its own bucket: 10000 ns is still in bucket 0, 10001 ns is in
    // bucket 1. Whatever exceeds the last bound, 60 s, goes to the extra bucket with index
    // QX_STATS_BOUNDS.
    EXPECT_EQ(qx_stats_bucket(0), 0);
    EXPECT_EQ(qx_stats_bucket(10000), 0);
    EXPECT_EQ(qx_stats_bucket(10001), 1);
    EXPECT_EQ(qx_stats_bucket(60000000000ull), QX_STATS_BOUNDS - 1);
    EXPECT_EQ(qx_stats_bucket(60000000001ull), QX_STATS_BOUNDS);
    EXPECT_EQ(qx_stats_command_slot(CMD_PRIO_WRITE), 3);
    EXPECT_STREQ(qx_stats_command_name[qx_stats_command_slot(77)], "other");
}
