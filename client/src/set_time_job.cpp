// Setting the PLC clock (command 5): a 32-bit value at the start of the
// block's buffer; start-only, followed with qxm_control2.
#include <cstdio>

#include "job_intern.h"

namespace {

int check_set_time(const job_request& r)
{
    // The first check that fails decides the code, so a bad server number is reported before the
    // handle is looked at.
    if (!server_number_ok(r.server)) return RET_BAD_SERVER;
    if (debug > 1) std::printf("** SetTime_intern\n");
    bool ours = false;
    if (int rc = handle_failure(r, RET_BAD_CLIENT_HANDLE, ours)) return rc;
    if (int rc = place_failure(r)) return rc;
    // Start 65527 still passes, 65528 does not.
    if (r.start > 65527) return RET_BEYOND_DB;
    if (r.cpu > 15) return RET_BAD_CPU;
    return 0;
}

struct set_time_steps : job_steps {
    uint32_t value;

    step run()
    {
        debug_step("SetTime_intern", n);
        auftr_block& b = c.blk;
        if (n == 0) {
            c.h.kind = QX512_KIND_SET_TIME;
            c.h.state = 0;
        }
        if (n < 2) return claim_idle_block(5);
        // The four bytes go in as they lie in memory, without any byte swapping.
        switch (copy_into_block(&value, sizeof value)) {
        case copied::bad_buffer: result = RET_BUFFER_TOO_SMALL; return step::done;
        case copied::again: n = 0; return step::now;
        case copied::done: break;
        }
        shm_store(b.start, static_cast<int32_t>(r.start));
        shm_store(b.count, 4);
        // Set before the command, so that a retval left by an earlier job cannot pass for this
        // one's result.
        shm_store(b.retval, RET_RUNNING);
        shm_store(b.block_typ, r.block_typ);
        shm_store(b.db_nr, r.db);
        shm_store(b.rcpu, r.cpu);
        shm_store(b.command, CMD_SET_TIME);
        return issued(true);
    }
};

}  // namespace

int set_time_intern(const job_request& r, uint32_t value)
{
    // As the job is start-only, the time-out covers just the wait for an idle block; without one,
    // that wait lasts until the block is free, taken back or the server shuts down.
    return job_call<set_time_steps>(check_set_time(r), r, RET_RUNNING, RET_CLIENT_TIMEOUT, value);
}
