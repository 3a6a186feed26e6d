// The simulator serves the mailbox once more in the middle of a job. A
// release-all that arrives there can take the job's own block away; the job
// must then leave the block alone. Driven in-process against a segment in
// ordinary memory, so the mailbox request can be placed exactly.
#include <gtest/gtest.h>

#include <memory>

#include "access_map.h"
#include "buffer_alloc.h"
#include "job_blocks.h"
#include "rc_reader.h"
#include "segment_layout.h"
#include "server_state.h"
#include "sim_blocks.h"
#include "sim_jobs.h"

namespace {

constexpr int32_t client = 4711;

// One mailbox command of the holding client, answered by one service.
int serve(uint8_t com, uint8_t ablck)
{
    shm_header& h = shm_base->hdr;
    shm_store(h.ablck_nr, ablck);
    shm_store(h.com, com);
    mailbox_service();
    int ret = static_cast<int8_t>(shm_load(h.com_ret));
    int block = shm_load(h.ablck_nr);
    shm_store(h.com, 0);
    mailbox_service();
    return com == 1 && ret == 1 ? block : ret;
}

struct mid_job_case {
    const char* what;
    uint8_t command;
    int32_t count;
};

TEST(SimJobRelease, ReleaseAllDuringTheJobLeavesTheBlockFree)
{
    auto seg = std::make_unique<shm_segment>();
    shm_base = seg.get();
    access_reset(&server_access);
    sim_db_init_default();

    const mid_job_case cases[] = {
        {"fetch", CMD_FETCH, 10},     {"empty fetch", CMD_FETCH, 0},
        {"priority fetch", CMD_PRIO_FETCH, 10},
        {"write", CMD_WRITE, 10},     {"empty write", CMD_WRITE, 0},
        {"poll", CMD_POLL, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_free_list();
        init_all_blocks();
        shm_store(shm_base->hdr.request_pid, client);
        mailbox_service();  // the client holds the mailbox
        int i = serve(1, 0);
        ASSERT_GE(i, 0);

        auftr_block* b = auftr_block_at(shm_base, i);
        b->block_typ = 'D';
        b->db_nr = 1;
        b->start = 0;
        b->count = c.count;
        b->poll_time = 100;
        if (c.command == CMD_POLL) shm_store(b->aktiv, 2);
        shm_store(b->command, c.command);
        // The release-all waits in the mailbox when the job starts.
        shm_store(shm_base->hdr.ablck_nr, static_cast<uint8_t>(i));
        shm_store(shm_base->hdr.com, 2);
        sim_run_job(i);

        EXPECT_EQ(static_cast<int8_t>(shm_load(shm_base->hdr.com_ret)), 2);
        EXPECT_EQ(shm_load(b->command), CMD_FREE);
        EXPECT_EQ(shm_load(b->retval), 0);
        EXPECT_EQ(b->pid, 0);
        EXPECT_EQ(b->ptr, -1);
        EXPECT_EQ(own_blocks[i].pending, 0);
        // The block can be had again.
        shm_store(shm_base->hdr.com, 0);
        mailbox_service();
        EXPECT_EQ(serve(1, 0), i);
        shm_store(shm_base->hdr.request_pid, 0);
        mailbox_service();
    }
    sim_db_delete_all();
    shm_base = nullptr;
}

}  // namespace
