// The test support never touches a segment that none of the test's own
// servers made: ftok keys can collide, and a server takes over a segment
// of its size.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <memory>

#include "sim_client.h"

namespace {

// Somebody else's segment of the server's size under a key file's key,
// its header filled with a pattern; removed when the test ends.
struct foreign_segment {
    explicit foreign_segment(const std::string& key_file)
    {
        key = ftok(key_file.c_str(), 'A');
        id = shmget(key, shm_size, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0) return;
        void* p = shmat(id, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) return;
        at = static_cast<uint8_t*>(p);
        std::memset(at, 0xA5, sizeof(shm_header));
    }
    ~foreign_segment()
    {
        if (at) shmdt(at);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    // Still to be found under its key (a removed segment that is still
    // attached loses its key).
    bool alive() const { return id >= 0 && shmget(key, 0, 0) == id; }
    bool untouched() const
    {
        for (size_t i = 0; i < sizeof(shm_header); ++i)
            if (at[i] != 0xA5) return false;
        return true;
    }
    key_t key = -1;
    int id = -1;
    uint8_t* at = nullptr;
};

TEST(OwnSegments, ForeignSegmentOnTheKeyIsNeitherTakenOverNorRemoved)
{
    sim_server srv("");
    foreign_segment other(srv.rc);
    ASSERT_TRUE(other.at) << "could not make the foreign segment";

    ASSERT_TRUE(srv.proc.start()) << srv.proc.output();
    EXPECT_NE(shmget(ftok(srv.rc.c_str(), 'A'), 0, 0), other.id);
    EXPECT_EQ(run_job(srv.seg(), mbox_open(srv.seg(), 4711), {CMD_FETCH, 'D', 1, 0, 2, 0}), 1);
    EXPECT_EQ(srv.proc.stop(), 1);
    EXPECT_TRUE(other.alive());
    EXPECT_TRUE(other.untouched());
}

TEST(OwnSegments, CleanUpRemovesTheSegmentsOfOwnServersOnly)
{
    temp_dir dir;
    std::string rc = write_sim_rc(dir.path(), "");
    std::unique_ptr<foreign_segment> other;
    {
        server_process srv(sim_program(), {rc}, rc, dir.file("first.txt"));
        ASSERT_TRUE(srv.start()) << srv.output();
        EXPECT_EQ(srv.stop(), 1);
        // Made on the same key after our server ended, before the clean-up.
        other = std::make_unique<foreign_segment>(rc);
        ASSERT_TRUE(other->at);
    }
    EXPECT_TRUE(other->alive());
    {
        // A server that dies leaves its segment: that one the clean-up removes.
        server_process srv(sim_program(), {rc}, rc, dir.file("second.txt"));
        ASSERT_TRUE(srv.start()) << srv.output();
        kill(srv.pid(), SIGKILL);
        EXPECT_EQ(srv.wait_exit(5000), 128 + SIGKILL);
        ASSERT_TRUE(segment_exists(rc));
    }
    EXPECT_FALSE(segment_exists(rc));
    EXPECT_TRUE(other->alive());
    EXPECT_TRUE(other->untouched());
}

}  // namespace
