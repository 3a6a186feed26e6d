// Values that someone else wrote into the four wake-up words or a block's
// ring mark, or that a killed program left there (a flag still up, a
// counter about to wrap), cost at most an extra look or a full wait: no
// job's result changes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "wake_jobs.h"

namespace {

std::vector<uint32_t*> wake_words(shm_segment* seg)
{
    std::vector<uint32_t*> w{&seg->hdr.doorbell, &seg->hdr.server_waiting};
    for (auftr_block& b : seg->blocks) {
        w.push_back(&b.result_seq);
        w.push_back(&b.client_waiting);
    }
    return w;
}

// A child that writes random values into the words until it is stopped
// (or after a bounded number of rounds).
pid_t start_scribbler(shm_segment* seg)
{
    pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<uint32_t*> words = wake_words(seg);
    std::mt19937 rnd(12345);
    for (int round = 0; round < 2000000; ++round) {
        const uint32_t kind = rnd() % 4;
        if (round % 8 == 7) {
            // A mark that says the block's client rings, or one taken away.
            const uint16_t m = kind == 0 ? 0 : kind == 1 ? ring_mark : static_cast<uint16_t>(rnd());
            __atomic_store_n(&seg->blocks[rnd() % shm_auftr_blocks_anz].client_rings, m, __ATOMIC_SEQ_CST);
            continue;
        }
        uint32_t* w = words[rnd() % words.size()];
        uint32_t v = kind == 0 ? 0u : kind == 1 ? 1u : static_cast<uint32_t>(rnd());
        __atomic_store_n(w, v, __ATOMIC_SEQ_CST);
        if (round % 64 == 0) usleep(100);
    }
    _exit(0);
}

class WakeScribble : public ::testing::Test {
protected:
    wake_pair pair{true, true};
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(pair.up(&why)) << why;
    }
};

TEST_F(WakeScribble, RandomValuesWhileJobsRunChangeNoResult)
{
    pid_t scribbler = start_scribbler(pair.segment());
    ASSERT_GT(scribbler, 0);
    for (uint8_t round = 0; round < 3; ++round) run_job_table(static_cast<uint8_t>(0x40 + round));
    kill(scribbler, SIGKILL);
    waitpid(scribbler, nullptr, 0);
}

TEST_F(WakeScribble, StaleFlagsAndCountersAboutToWrapChangeNoResult)
{
    for (uint32_t* w : wake_words(pair.segment())) {
        const bool flag = w == &pair.segment()->hdr.server_waiting ||
                          (reinterpret_cast<char*>(w) - reinterpret_cast<char*>(pair.segment()->blocks)) % 160 == 80;
        __atomic_store_n(w, flag ? 1u : 0xFFFFFFFEu, __ATOMIC_SEQ_CST);
    }
    run_job_table(0x61);
}

}  // namespace
