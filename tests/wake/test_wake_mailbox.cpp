// The mailbox's answers through the words that hold them: a new server
// wakes the word it wrote, so a client asleep on cf_pid or on the word of
// com_ret is woken by the answer, never by its time-out. The requests are
// not rung, so the server answers in a later pass, while the client waits.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "wake_jobs.h"

namespace {

// 0 when woken or when the word had moved already; ETIMEDOUT when nobody
// woke it within a minute, far beyond any pass of the server.
int wait_on(uint32_t* word, uint32_t seen)
{
    for (int tries = 0; tries < 100; ++tries) {
        timespec limit{60, 0};
        if (syscall(SYS_futex, word, FUTEX_WAIT, seen, &limit, nullptr, 0) == 0) return 0;
        if (errno == EAGAIN) return 0;
        if (errno != EINTR) return errno;
    }
    return EINTR;
}

// Waits until field shows want; each wait is one the server must end.
template <class T, class V>
int wait_for_field(uint32_t* word, const T& field, V want)
{
    for (int looks = 0; looks < 100; ++looks) {
        const uint32_t seen = wake_load(*word);
        if (shm_load(field) == static_cast<T>(want)) return 0;
        if (int rc = wait_on(word, seen); rc != 0) return rc;
    }
    return -1;
}

TEST(WakeMailbox, EachAnswerWakesItsWord)
{
    wake_pair pair(true, true);
    std::string why;
    ASSERT_TRUE(pair.up(&why)) << why;
    shm_header& h = pair.segment()->hdr;
    const int32_t own = getpid();

    ASSERT_EQ(wait_for_field(cf_pid_word(h), h.cf_pid, 0), 0);
    shm_store(h.request_pid, own);
    ASSERT_EQ(wait_for_field(cf_pid_word(h), h.cf_pid, own), 0);

    shm_store(h.req_size, 512);
    shm_store(h.req_release_time, -1);
    shm_store(h.com, 1);
    ASSERT_EQ(wait_for_field(com_word(h), h.com_ret, 1), 0);
    const int blk = shm_load(h.ablck_nr);
    ASSERT_LT(blk, shm_auftr_blocks_anz);
    EXPECT_EQ(shm_load(pair.segment()->blocks[blk].pid), own);

    shm_store(h.com, 0);
    ASSERT_EQ(wait_for_field(com_word(h), h.com_ret, 0), 0);
    shm_store(h.request_pid, 0);
    ASSERT_EQ(wait_for_field(cf_pid_word(h), h.cf_pid, 0), 0);

    // The block goes back through the mailbox's release of all blocks.
    shm_store(h.request_pid, own);
    ASSERT_EQ(wait_for_field(cf_pid_word(h), h.cf_pid, own), 0);
    shm_store(h.ablck_nr, static_cast<uint8_t>(blk));
    shm_store(h.com, 2);
    ASSERT_EQ(wait_for_field(com_word(h), h.com_ret, 2), 0);
    EXPECT_EQ(shm_load(pair.segment()->blocks[blk].command), CMD_FREE);
    shm_store(h.com, 0);
    ASSERT_EQ(wait_for_field(com_word(h), h.com_ret, 0), 0);
    shm_store(h.request_pid, 0);
    ASSERT_EQ(wait_for_field(cf_pid_word(h), h.cf_pid, 0), 0);
}

}  // namespace
