// The step machine of every procedure that waits on the server: the jobs,
// the mailbox of open, the close command and the control calls' looks.
// A procedure is a numbered step function; a step either goes on at once,
// waits for the server (after a pause of its choosing) or is done.
#pragma once

#include "client_state.h"
#include "client_wake.h"

enum class step { now, wait, done };

struct step_machine {
    int n = 0;      // the step entered next
    int pause = 0;  // ms to sleep after a step that waits

    step wait_for(int32_t ms)
    {
        pause = ms;
        return step::wait;
    }

    // The block whose result sequence may end a pause early; none here,
    // so the pauses are plain sleeps.
    auftr_block* wake_block() const { return nullptr; }
    // A word of the segment the server wakes when it changes it (the
    // mailbox's); none here.
    uint32_t* wake_word() const { return nullptr; }
};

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

// Why a waiting procedure stopped.
enum class ended { done, timed_out, shut_down, taken_back };

// Runs the steps of s until they are done, pausing s.pause after each step
// that waits (a pause that the server's signal on s.wake_block() or its
// wake of s.wake_word() may end early). Before every step the server must not have shut down and
// s.still_ours() must hold; after a wait, expired() ends the run. A
// shutdown wins over everything else.
template <class Steps, class Expired>
ended run_steps(Steps& s, Expired expired)
{
    step st = step::wait;
    while (st != step::done) {
        if (st == step::wait && expired())
            return server_shut_down(s.segment()) ? ended::shut_down : ended::timed_out;
        if (server_shut_down(s.segment())) return ended::shut_down;
        if (!s.still_ours()) return ended::taken_back;
        result_watch watch{s.wake_block(), s.wake_word()};
        st = s.run();
        if (st == step::wait) watch.wait(s.pause);
    }
    return server_shut_down(s.segment()) ? ended::shut_down : ended::done;
}

// One look of a control call: the steps run while they can go on at once;
// a step that would wait ends the look (the caller comes back later).
template <class Steps>
step run_look(Steps& s)
{
    step st = step::now;
    while (st == step::now) st = s.run();
    return st;
}
