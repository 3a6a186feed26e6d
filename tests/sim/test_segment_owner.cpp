// A server never takes over a segment or a statistics area that a live
// server holds, even when its key file differs (ftok keys can collide);
// what a dead server left behind is taken over as before.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "server_stats_read.h"
#include "sim_client.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Prints the key as eight zero-padded hex digits, so 0x1234 becomes "0x00001234", the form both
// tests look for in the server's output. The cast is there because key_t is signed and %x takes an
// unsigned value.
std::string hex_key(key_t key)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(key));
    return text;
}

// A pid that surely names no process any more.
int dead_pid()
{
    pid_t p = fork();
    // _exit ends the child at once, without running the exit handlers or flushing the stdio
    // buffers it inherited from the test process.
    if (p == 0) _exit(0);
    // Without the wait the child would stay a zombie, and its pid would still count as an existing
    // process.
    waitpid(p, nullptr, 0);
    return p;
}

const char* const what_to_do = "give one of the two rc-files its own key with SHMKEY";

// A hard link is another path (so another lock file) to the same inode
// (so the same key): the cheapest real key collision.
TEST(SegmentOwner, SecondServerOnACollidingKeyLeavesTheRunningOneAlone)
{
    sim_server first("");
    ASSERT_TRUE(first.proc.start()) << first.proc.output();
    const std::string other_rc = first.dir.file("other.rc");
    ASSERT_EQ(link(first.rc.c_str(), other_rc.c_str()), 0);
    ASSERT_EQ(ftok(other_rc.c_str(), 'A'), ftok(first.rc.c_str(), 'A'));

    shm_segment* seg = first.seg();
    const int block = mbox_open(seg, 4711);
    ASSERT_GE(block, 0);
    // The job has ended before the copies below are taken, so the running server has no job in
    // this block that could change the bytes between copy and comparison.
    ASSERT_EQ(run_job(seg, block, {CMD_WRITE, 'D', 1, 0, 2, 0}), 2);
    std::vector<uint8_t> identity(reinterpret_cast<uint8_t*>(&seg->hdr), reinterpret_cast<uint8_t*>(&seg->hdr) + 1024);
    std::vector<uint8_t> blocks(reinterpret_cast<uint8_t*>(seg->blocks),
                                reinterpret_cast<uint8_t*>(seg->blocks) + sizeof seg->blocks);

    // A server process of the test's, so that one which wrongly runs is stopped.
    server_process second(sim_program(), {other_rc}, other_rc, first.dir.file("second.txt"));
    // Only launched, since this process is expected to end by itself with status 1 rather than
    // come up.
    ASSERT_TRUE(second.launch());
    EXPECT_EQ(second.wait_exit(10000), 1) << second.output();
    const std::string out = second.output();
    for (const std::string& t : {hex_key(ftok(first.rc.c_str(), 'A')), "\"qxx_sim\", pid " + std::to_string(first.proc.pid()),
                                 std::string(what_to_do)})
        EXPECT_TRUE(contains(out, t)) << t << "\n" << out;
    EXPECT_FALSE(contains(out, " [14] is up and ok")) << out;

    // Both comparisons must come before the fetch further down, which itself changes the job
    // block.
    EXPECT_EQ(std::memcmp(identity.data(), &seg->hdr, identity.size()), 0) << "the header was written";
    EXPECT_EQ(std::memcmp(blocks.data(), seg->blocks, blocks.size()), 0) << "the job blocks were written";
    // With size 0 and no flags shmget only looks the key up and never creates a segment.
    EXPECT_GE(shmget(ftok(first.rc.c_str(), 'A'), 0, 0), 0) << "the segment was removed";
    EXPECT_EQ(read_file(first.proc.lock_file()), std::to_string(first.proc.pid()) + "\n");
    // The block opened before the second launch still serves its client, so the first server kept
    // working and not just its memory.
    EXPECT_EQ(run_job(seg, block, {CMD_FETCH, 'D', 1, 0, 2, 0}), 1);
    EXPECT_EQ(first.proc.stop(), 1);
}

// What the test puts under the statistics key before the server starts.
enum class stats_holder { live_writer, dead_writer, other_kind_attached };

struct stats_case {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    stats_holder holder;
    bool refused;
};

// googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const stats_case& c, std::ostream* os) { *os << c.name; }

// A segment of the test's under the key, removed when the test ends.
struct made_area {
    made_area(key_t key, size_t size)
    {
        // IPC_EXCL makes this fail on a key already in use, so the destructor can only remove a
        // segment made here. After a failure `at` stays null, which the caller has to check.
        id = shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0) return;
        void* p = shmat(id, nullptr, 0);
        if (p != reinterpret_cast<void*>(-1)) at = static_cast<uint8_t*>(p);
    }
    ~made_area()
    {
        if (at) shmdt(at);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    int id = -1;
    uint8_t* at = nullptr;
};

class StatsAreaOwner : public testing::TestWithParam<stats_case> {};

TEST_P(StatsAreaOwner, LiveHolderStopsTheStartAStaleAreaIsTakenOver)
{
    const stats_case& c = GetParam();
    sim_server srv("");
    const key_t key = ftok(srv.rc.c_str(), QX_STATS_PROJECT_ID);
    ASSERT_LT(shmget(key, 0, 0), 0) << "the statistics key is taken already";
    const bool other_kind = c.holder == stats_holder::other_kind_attached;
    // The test stays attached to the area throughout. For the other kind, 4096 bytes of 0x5a, that
    // attachment is what makes it count as in use.
    made_area area(key, other_kind ? 4096 : sizeof(qx_stats_area));
    ASSERT_TRUE(area.at);
    if (!other_kind) {
        qx_stats_area a{};
        a.layout_version = QX_STATS_LAYOUT_VERSION;
        a.area_size = sizeof a;
        // The test's own pid stands for a live server. With the dead pid the start must succeed
        // although the test is still attached: the recorded writer decides, not the attachment.
        a.server_pid = c.holder == stats_holder::live_writer ? getpid() : dead_pid();
        std::snprintf(a.server_name, sizeof a.server_name, "qxx_other");
        a.magic = QX_STATS_MAGIC;
        std::memcpy(area.at, &a, sizeof a);
    } else {
        std::memset(area.at, 0x5a, 4096);
    }
    std::vector<uint8_t> before(area.at, area.at + (other_kind ? 4096 : sizeof(qx_stats_area)));

    if (c.refused) {
        ASSERT_TRUE(srv.proc.launch());
        EXPECT_EQ(srv.proc.wait_exit(10000), 1) << srv.proc.output();
        const std::string out = srv.proc.output();
        std::string holder = other_kind ? "in use, made by pid " + std::to_string(getpid())
                                        : "statistics area of the running server \"qxx_other\", pid " +
                                              std::to_string(getpid());
        for (const std::string& t : {hex_key(key), holder, std::string(what_to_do)})
            EXPECT_TRUE(contains(out, t)) << t << "\n" << out;
        EXPECT_FALSE(contains(out, " [14] is up and ok")) << out;
        EXPECT_EQ(std::memcmp(before.data(), area.at, before.size()), 0) << "the area was written";
        // The same id under the key means the area was neither removed nor replaced by a new one.
        EXPECT_EQ(shmget(key, 0, 0), area.id);
        EXPECT_FALSE(segment_exists(srv.rc)) << "the server left its own segment behind";
    } else {
        ASSERT_TRUE(srv.proc.start()) << srv.proc.output();
        qx_stats_area now{};
        // Read through the test's old mapping, so this passes only if the server reused the
        // existing segment in place; the pid and name must have changed from the dead writer's to
        // its own.
        EXPECT_EQ(stats_area_copy(area.at, sizeof now, &now), STATS_READ_OK);
        EXPECT_EQ(now.server_pid, srv.proc.pid());
        EXPECT_STREQ(now.server_name, "qxx_sim");
        EXPECT_EQ(srv.proc.stop(), 1);
    }
}

const stats_case stats_cases[] = {
    {"live_writer", stats_holder::live_writer, true},
    {"dead_writer", stats_holder::dead_writer, false},
    {"other_kind_attached", stats_holder::other_kind_attached, true},
};

INSTANTIATE_TEST_SUITE_P(Holders, StatsAreaOwner, testing::ValuesIn(stats_cases),
                         [](const testing::TestParamInfo<stats_case>& i) { return std::string(i.param.name); });

}  // namespace
