// What the procedures on one job block share (the jobs, the close and the
// control calls' looks): the claim of an idle block, the copy under a
// claim, the collection of a fetch or poll result; and the one prologue
// and loop of every job call.
#pragma once

#include <cstring>
#include <utility>

#include "job_checks.h"
#include "steps.h"

// The copy between the caller's bytes and the block's buffer, made while
// the claim is held; the claim is given up afterwards.
enum class copied { done, again, bad_buffer };

struct block_steps : step_machine {
    job_context& c;
    claim cl{c.blk};
    bool wakes = slot_wakes(c.slot);

    explicit block_steps(job_context& ctx) : c(ctx) {}

    shm_segment* segment() const { return c.seg; }
    auftr_block* wake_block() const { return wakes ? &c.blk : nullptr; }

    // The command is written and the claim given up: the server may take
    // the job at once instead of at the end of its idle pass.
    void ring() { ring_if(wakes, c.seg); }

    // False once the server has taken the block back (release time-out, or
    // an earlier close): it may serve another program by now, so nothing
    // more is written into it, and the server has cleared the claim.
    bool still_ours()
    {
        if (block_is_ours(&c.blk, c.slot.own_pid)) return true;
        cl.forget();
        return false;
    }

    // Steps 0 and 1 of the jobs that fill an idle block: claim it once no
    // job is pending and the server is out of it, then look at saccess
    // again. Moves n from 0 to 2, pausing wait_ms between looks.
    step claim_idle_block(int32_t wait_ms)
    {
        auftr_block& b = c.blk;
        if (n == 0) {
            if (shm_load(b.command) == CMD_IDLE && shm_load(b.saccess) == 0) {
                cl.take();
                n = 1;
                return step::now;
            }
            return wait_for(wait_ms);
        }
        if (shm_load(b.saccess) == 0) {
            n = 2;
            return step::now;
        }
        cl.drop();
        n = 0;
        return wait_for(wait_ms);
    }

    copied copy_claimed(void* caller, int32_t count, bool into_block)
    {
        uint8_t* buf = buffer_for(c.seg, c.blk_nr, count);
        if (!buf) {
            cl.drop();
            return copied::bad_buffer;
        }
        if (into_block)
            std::memcpy(buf, caller, static_cast<size_t>(count));
        else
            std::memcpy(caller, buf, static_cast<size_t>(count));
        // The server may have come in meanwhile: then the copy is made again.
        bool server_came = shm_load(c.blk.saccess) != 0;
        cl.drop();
        return server_came ? copied::again : copied::done;
    }

    copied copy_into_block(const void* from, int32_t count)
    {
        return copy_claimed(const_cast<void*>(from), count, true);
    }

    copied copy_from_block(void* to, int32_t count) { return copy_claimed(to, count, false); }

    // Steps 4 to 6 of a fetch or poll result that is in the block: claim it
    // while the server is out of the buffer, look again, copy `count` bytes
    // out to `to`; a copy the server came into is made again. done once the
    // data are out, or with RET_BUFFER_TOO_SMALL in bad when the buffer cannot hold them.
    step collect_result(void* to, int32_t count, int& bad)
    {
        auftr_block& b = c.blk;
        switch (n) {
        case 4:
            if (shm_load(b.saccess) != 0) {
                cl.drop();
                return wait_for(5);
            }
            cl.take();
            n = 5;
            return step::now;
        case 5:
            if (shm_load(b.saccess) != 0) {
                cl.drop();
                n = 4;
                return wait_for(5);
            }
            n = 6;
            return step::now;
        default:
            switch (copy_from_block(to, count)) {
            case copied::bad_buffer: bad = RET_BUFFER_TOO_SMALL; return step::done;
            case copied::again: n = 4; return wait_for(5);
            case copied::done: break;
            }
            return step::done;
        }
    }
};

// Arms the handle's timer when the call has a time-out; true when armed.
// The time-out is kept as the period that re-arms a poll's timer.
inline bool arm_job_timer(qx512_handle_entry& h, int timeout_s)
{
    bool armed = timeout_s > 0;
    if (armed) {
        int64_t ms = static_cast<int64_t>(timeout_s) * 1000;
        handle_timer_set(h, ms);
        h.period = static_cast<int32_t>(ms > INT32_MAX ? INT32_MAX : ms);
    }
    h.timer_armed = armed;
    return armed;
}

// What the steps of every job hold: the job, its block and the result so far.
struct job_steps : block_steps {
    const job_request& r;
    int result;

    job_steps(job_context& ctx, const job_request& req, int initial) : block_steps(ctx), r(req), result(initial) {}

    // The job is in the block (command written): the handle waits for its
    // result. Start-only calls end here; blocking ones give the server a
    // moment and then look for the result in step 3.
    step issued(bool start_only)
    {
        ring();
        c.h.result = 0;
        c.h.state = 3;
        take_status(c, r);
        result = RET_RUNNING;
        if (start_only) return step::done;
        n = 3;
        return wait_for(10);
    }

    // Step 3: the job's retval once the server has written one.
    bool result_arrived(int8_t& rv)
    {
        rv = shm_load(c.blk.retval);
        if (rv != RET_RUNNING) return true;
        wait_for(5);
        return false;
    }

    // What a job does once its call ends; rc is the call's result.
    int finish(int rc) { return rc; }
};

// Every job call: its checks (check_rc, 0 to go ahead), its block, the
// handle's timer, then the steps until they are done: RET_SHUTDOWN once the
// server has shut down; RET_BLOCK_TAKEN_BACK once it has taken the block back; timeout_code when an
// armed timer runs out while the job waits (a job that is done wins);
// otherwise the steps' result.
template <class Steps, class... Extra>
int job_call(int check_rc, const job_request& r, int initial_result, int timeout_code, Extra&&... extra)
{
    if (check_rc != 0) return check_rc;
    job_context c = context_of(r);
    bool armed = arm_job_timer(c.h, r.timeout_s);
    Steps s{{c, r, initial_result}, std::forward<Extra>(extra)...};
    int rc = s.result;
    switch (run_steps(s, [&] { return armed && handle_timer_expired(c.h); })) {
    case ended::shut_down: rc = RET_SHUTDOWN; break;
    case ended::taken_back: rc = RET_BLOCK_TAKEN_BACK; break;
    case ended::timed_out: rc = timeout_code; break;
    case ended::done: rc = s.result; break;
    }
    return s.finish(rc);
}
