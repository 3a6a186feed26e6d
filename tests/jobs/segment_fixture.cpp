/*
 * Builds the heap segment that job tests run on and plays the client against mailbox_service. Each
 * handshake claims the mailbox with a pid, posts a command in com, reads the answer, then clears
 * com and the pid, with a service pass after each step. The free-list helpers turn the allocator's
 * table into address and size pairs and back.
 */
#include "segment_fixture.h"

#include "log.h"
#include "server_profile.h"

void SegmentTest::SetUp()
{
    Debuglevel = 0;
    seg = std::make_unique<shm_segment>();  // value-initialised: all zero
    mirror.assign(shm_data_size, 0);
    // Kept before shm_mirror is redirected, so TearDown can put it back.
    saved_mirror = shm_mirror;
    shm_base = seg.get();
    shm_mirror = mirror.data();
    shutdown_reason = 0;
    job_rules_in_force = job_rules{};
    reset_free_list();
    init_all_blocks();
}

void SegmentTest::TearDown()
{
    shm_base = nullptr;
    shm_mirror = saved_mirror;
    shutdown_reason = 0;
}

int SegmentTest::open_block(int32_t pid, int32_t release_time)
{
    shm_header& h = hdr();
    h.request_pid = pid;
    mailbox_service();
    // -99 marks a mailbox that was not granted to this pid, apart from a com_ret.
    if (h.cf_pid != pid) return -99;
    h.req_size = 300;
    h.req_release_time = release_time;
    h.com = 1;
    mailbox_service();
    int ret = h.com_ret;
    // Answer and block number are read before com returns to 0, as the next pass rewrites com_ret.
    int nr = h.ablck_nr;
    h.com = 0;
    mailbox_service();
    EXPECT_EQ(h.com_ret, 0);
    h.request_pid = 0;
    mailbox_service();
    return ret == 1 ? nr : ret;
}

int SegmentTest::release_all(int32_t pid, uint8_t ablck)
{
    shm_header& h = hdr();
    h.request_pid = pid;
    mailbox_service();
    if (h.cf_pid != pid) return -99;
    h.ablck_nr = ablck;
    h.com = 2;
    mailbox_service();
    int ret = h.com_ret;
    EXPECT_EQ(h.ablck_nr, 255);
    h.com = 0;
    mailbox_service();
    h.request_pid = 0;
    mailbox_service();
    return ret;
}

std::vector<std::pair<int32_t, int32_t>> used_free_list()
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const free_chunk& c : free_list) {
        if (c.size <= 0) break;
        out.emplace_back(c.addr, c.size);
    }
    return out;
}

void set_free_list(const std::vector<std::pair<int32_t, int32_t>>& chunks)
{
    // Zeroing the whole table first leaves a size 0 entry behind the last chunk, which
    // used_free_list takes as the end.
    for (free_chunk& c : free_list) c = free_chunk{0, 0};
    for (size_t k = 0; k < chunks.size() && k < shm_auftr_blocks_anz; ++k)
        free_list[k] = free_chunk{chunks[k].first, chunks[k].second};
}
