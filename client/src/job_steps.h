// What the waiting job procedures (write, fetch, poll, set time) share: the
// claim on a block, the claim of an idle block, the copy under a claim, the
// handle's time-out and the loop that runs the steps.
#pragma once

#include <cstring>

#include "job_checks.h"

// The client's claim on a block (caccess). Given up on every way out of a
// call: a claim left behind would keep the server out of the block forever.
struct claim {
    auftr_block& b;
    bool held = false;
    void take() { shm_store(b.caccess, 1); held = true; }
    void drop() { shm_store(b.caccess, 0); held = false; }
    // The block went back to the server, which has cleared the flag; it may
    // be another program's claim by now.
    void forget() { held = false; }
    ~claim() { if (held) drop(); }
};

// Outcome of one step of a waiting procedure.
enum class step { now, wait, done };

// Steps 0 and 1 of the jobs that fill an idle block: claim it once no job
// is pending and the server is out of it, then look at saccess again.
// Moves n from 0 to 2, sleeping wait_ms between looks.
inline step claim_idle_block(claim& cl, int& n, int32_t wait_ms)
{
    auftr_block& b = cl.b;
    if (n == 0) {
        if (shm_load(b.command) == CMD_IDLE && shm_load(b.saccess) == 0) {
            cl.take();
            n = 1;
            return step::now;
        }
        sleep_ms(wait_ms);
        return step::wait;
    }
    if (shm_load(b.saccess) == 0) {
        n = 2;
        return step::now;
    }
    cl.drop();
    sleep_ms(wait_ms);
    n = 0;
    return step::wait;
}

// The copy between the caller's bytes and the block's buffer, made while
// the claim is held; the claim is given up afterwards.
enum class copied { done, again, bad_buffer };

inline copied copy_claimed(job_context& c, claim& cl, void* caller, int32_t n, bool into_block)
{
    uint8_t* buf = buffer_for(c.seg, c.blk_nr, n);
    if (!buf) return copied::bad_buffer;
    if (into_block)
        std::memcpy(buf, caller, static_cast<size_t>(n));
    else
        std::memcpy(caller, buf, static_cast<size_t>(n));
    // The server may have come in meanwhile: then the copy is made again.
    bool server_came = shm_load(cl.b.saccess) != 0;
    cl.drop();
    return server_came ? copied::again : copied::done;
}

inline copied copy_into_block(job_context& c, claim& cl, const void* from, int32_t n)
{
    return copy_claimed(c, cl, const_cast<void*>(from), n, true);
}

inline copied copy_from_block(job_context& c, claim& cl, void* to, int32_t n)
{
    return copy_claimed(c, cl, to, n, false);
}

// Arms the handle's timer when the call has a time-out; true when armed.
inline bool arm_job_timer(qx512_handle_entry& h, int timeout_s)
{
    bool armed = timeout_s > 0;
    if (armed) handle_timer_set(h, static_cast<int64_t>(timeout_s) * 1000);
    h.timer_armed = armed;
    return armed;
}

// What the steps of every job hold: the job, the claim on its block, the
// step number and the result so far.
struct job_steps {
    job_context& c;
    const job_request& r;
    int result;
    claim cl{c.blk};
    int n = 0;

    // The job is in the block (command written): the handle waits for its
    // result. Start-only calls end here; blocking ones give the server a
    // moment and then look for the result in step 3.
    step issued(bool start_only)
    {
        c.h.result = 0;
        c.h.state = 3;
        take_status(c, r);
        result = 0;
        if (start_only) return step::done;
        sleep_ms(10);
        n = 3;
        return step::wait;
    }

    // Step 3: the job's retval once the server has written one.
    bool result_arrived(int8_t& rv)
    {
        rv = shm_load(c.blk.retval);
        if (rv != 0) return true;
        sleep_ms(5);
        return false;
    }
};

// Runs a job's steps until they are done. -100 once the server has shut
// down; -13 once the server has taken the block back (it may serve another
// program by now, so nothing more is written into it); timeout_code when an
// armed timer runs out while the job waits (a job that is done wins);
// otherwise the steps' result.
template <class Steps>
int run_job(job_context& c, Steps& s, bool armed, int timeout_code)
{
    step st = step::wait;
    while (st != step::done) {
        if (st == step::wait && armed && handle_timer_expired(c.h)) break;
        if (server_shut_down(c.seg)) return -100;
        if (!block_is_ours(&c.blk, c.slot.own_pid)) {
            s.cl.forget();
            return -13;
        }
        st = s.run();
    }
    if (server_shut_down(c.seg)) return -100;
    if (st != step::done) return timeout_code;
    return s.result;
}
