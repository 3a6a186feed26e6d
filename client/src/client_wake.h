// The client's half of the wake-ups through the segment: it rings the
// doorbell after writing a command, and waits on its block's result
// sequence instead of sleeping. Either is left out for a server slot whose
// rc-file says FAST_WAKE OFF, and everywhere with QX_FAST_WAKE=0.
#pragma once

#include "client_state.h"
#include "segment_wake.h"

// FAST_WAKE of each slot's rc-file; ON until an attach reads otherwise.
void slot_fast_wake_set(const qx512_cstruct& s, bool on);
bool slot_wakes(const qx512_cstruct& s);

inline void ring_if(bool wakes, shm_segment* seg)
{
    if (wakes) ring_doorbell(seg);
}

// One wait of a step machine. The counter is read before the step looks at
// the block, so a result that the server writes after that look has moved
// it. The wait first looks at the counter for a few microseconds with the
// flag down, so a quick result needs no wake call; then the flag goes up,
// the counter is compared once more and only then waited on; the flag
// comes down when the wait is over. A mailbox word has no flag: it is read
// before the look and waited on while it holds what was read. Without
// either it is a sleep.
class result_watch {
public:
    explicit result_watch(auftr_block* b, uint32_t* word = nullptr) : b_(b), word_(word)
    {
        if (b_)
            seen_ = wake_load(b_->result_seq);
        else if (word_)
            seen_ = wake_load(*word_);
    }
    ~result_watch()
    {
        if (raised_) wake_flag(b_->client_waiting, false);
    }
    result_watch(const result_watch&) = delete;
    result_watch& operator=(const result_watch&) = delete;

    void wait(int32_t ms)
    {
        if (b_) {
            if (wake_spin(&b_->result_seq, seen_)) return;
            wake_flag(b_->client_waiting, true);
            raised_ = true;
            if (wake_load(b_->result_seq) != seen_) return;
            wake_wait(&b_->result_seq, seen_, ms);
        } else if (word_) {
            if (!wake_spin(word_, seen_)) wake_wait(word_, seen_, ms);
        } else {
            sleep_ms(ms);
        }
    }

private:
    auftr_block* b_;
    uint32_t* word_;
    uint32_t seen_ = 0;
    bool raised_ = false;
};
