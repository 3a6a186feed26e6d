/*
 * Runs one table of write, fetch and poll jobs through two handles and compares what comes back
 * byte for byte. wake_pair writes the client rc-file, starts the simulator and attaches server 0
 * in up(); run_job_table works on server 0 by number alone, so up() has to have returned true
 * before it. A completed write is expected to give 2, a completed fetch 1 and a poll period 3,
 * whichever call form carried it.
 */
#include "wake_jobs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* sim_blocks = "SIMBLOCK\nGENDB CPU 2 DB 30 SIZE 65534\nEND\n";
constexpr unsigned char cpu = 2;
constexpr unsigned short db = 30;

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    // The i >> 8 term keeps the data from repeating every 256 bytes: byte 256 is seed + 1 where
    // byte 0 is seed, so data shifted by a whole 256 bytes fails the compare.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return v;
}

// A started job followed with qxm_control2 until it answers (bounded).
int follow(unsigned char h)
{
    unsigned char kind = 0, st = 0, kst = 0;
    for (int look = 0; look < 4000; ++look) {
        // Zero means the job has not ended yet. A job that outlasts every look also gives 0, which
        // the callers see as a mismatch with the 1 or 2 they expect.
        int rc = qxm_control2(0, h, &kind, &st, &kst, 5);
        if (rc != 0) return rc;
    }
    return 0;
}

void run_jobs(unsigned char h, unsigned char other, uint8_t seed)
{
    for (int bytes : {2, 512, 65534}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> out = pattern(static_cast<size_t>(bytes), seed);
        std::vector<uint8_t> in(out.size(), 0xEE);
        ASSERT_EQ(qx7m_write(0, h, out.data(), 'D', db, 0, bytes, cpu, 10), 2);
        ASSERT_EQ(qx7m_fetch(0, h, in.data(), 'D', db, 0, bytes, cpu, 10), 1);
        EXPECT_EQ(in, out);

        // A new seed changes every byte, so data left in the block by the write before cannot pass
        // for this one.
        out = pattern(static_cast<size_t>(bytes), static_cast<uint8_t>(seed + 1));
        std::fill(in.begin(), in.end(), 0xEE);
        ASSERT_EQ(qx7m_write_prio(0, other, out.data(), 'D', db, 0, bytes, cpu, 10), 2);
        ASSERT_EQ(qx7m_fetch_prio(0, h, in.data(), 'D', db, 0, bytes, cpu, 10), 1);
        EXPECT_EQ(in, out);

        out = pattern(static_cast<size_t>(bytes), static_cast<uint8_t>(seed + 2));
        std::fill(in.begin(), in.end(), 0xEE);
        ASSERT_EQ(qx7m_write_strt(0, h, out.data(), 'D', db, 0, bytes, cpu, 10), 0);
        EXPECT_EQ(follow(h), 2);
        ASSERT_EQ(qx7m_fetch_strt(0, other, in.data(), 'D', db, 0, bytes, cpu, 10), 0);
        EXPECT_EQ(follow(other), 1);
        EXPECT_EQ(in, out);
    }
    uint8_t two[2] = {};
    EXPECT_EQ(qx7m_fetch(0, h, two, 'D', db, 0, 2, 4, 10), -23);  // no such block on CPU 4

    // Two periods of a poll deliver the bytes that stand in the block.
    const uint8_t mark[4] = {seed, 0x5A, 0xA5, 7};
    ASSERT_EQ(qx7m_write(0, h, mark, 'D', db, 100, 4, cpu, 10), 2);
    uint8_t seen[4] = {};
    ASSERT_EQ(qx7m_poll(0, other, seen, 'D', db, 100, 4, cpu, 0, 100), 0);
    unsigned char kind = 0, st = 0, kst = 0;
    int deliveries = 0;
    for (int look = 0; look < 1000 && deliveries < 2; ++look) {
        int rc = qxm_control2(0, other, &kind, &st, &kst, 5);
        if (rc == 0) continue;
        ASSERT_EQ(rc, 3);
        EXPECT_EQ(std::memcmp(seen, mark, sizeof mark), 0);
        // Zeroed so that the second delivery has to fill the buffer again; mark is never all zero.
        std::memset(seen, 0, sizeof seen);
        ++deliveries;
    }
    EXPECT_EQ(deliveries, 2);
}

}  // namespace

wake_pair::wake_pair(bool server_fast, bool client_fast)
    : sim_(std::string(sim_blocks) + (server_fast ? "" : "FAST_WAKE OFF\n"))
{
    unsetenv("QX_FAST_WAKE");
    client_rc_ = write_client_rc("client.rc", client_fast);
}

std::string wake_pair::write_client_rc(const std::string& name, bool client_fast)
{
    return sim_.dir().write(name, "SHMNAME " + sim_.rc_file() + "\nFAST_WAKE " + (client_fast ? "ON" : "OFF") + "\n");
}

wake_pair::~wake_pair()
{
    // Detaches before the simulator stops, and only if up() attached.
    if (attached_) qx512m_close_shm(0, 2);
    sim_.stop();
}

bool wake_pair::up(std::string* why)
{
    if (!sim_.start()) {
        *why = "simulator: " + sim_.process().output();
        return false;
    }
    int rc = qx512m_open_shm(0, client_rc_.c_str(), -1);
    attached_ = rc == 0;
    if (!attached_) *why = "attach: " + std::to_string(rc);
    return attached_;
}

auftr_block& wake_pair::block_of(unsigned char handle) const { return job_block_of(sim_.segment(), handle); }

void run_job_table(uint8_t seed)
{
    int h = qx512m_open_auftr(0, 65536, 10);
    int other = qx512m_open_auftr(0, 65536, 10);
    // Checked as int before the casts below: an error such as -1 would turn into handle 255.
    ASSERT_GE(h, 0);
    ASSERT_GE(other, 0);
    run_jobs(static_cast<unsigned char>(h), static_cast<unsigned char>(other), seed);
    EXPECT_EQ(qx512m_close_auftr(0, static_cast<unsigned char>(h), 10), 0);
    EXPECT_EQ(qx512m_close_auftr(0, static_cast<unsigned char>(other), 10), 0);
}
