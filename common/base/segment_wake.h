// Optional wake-ups through four words of the segment, so a job need not
// wait out the other side's sleep. A side that waits sets its waiting flag,
// reads the counter, checks its condition once more and only then waits on
// the counter with its usual sleep as the time-out; the other side stores
// its data, moves the counter on and wakes only when the flag is set.
// Against a program that never touches the words every wait simply runs its
// full length, which is the pacing of programs that only sleep; a stale
// flag costs one needless wake, a scribbled counter one extra look.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_layout.h"

// On unless QX_FAST_WAKE=0 is in the environment or a program switched it
// off (FAST_WAKE OFF in its rc-file); switching it on cannot undo the
// environment's choice.
bool fast_wake_enabled();
void fast_wake_set(bool on);
// Back to the environment's choice (the rc reader's reset).
void fast_wake_reset();

// Sleeps up to ms while *word still holds seen; returns early when woken.
// Without fast wake-ups it is a plain sleep of ms.
void wake_wait(uint32_t* word, uint32_t seen, int32_t ms);
// Looks at *word for a few microseconds, without raising any flag, while it
// still holds seen; true once it moved. Never on a machine with one core,
// where the other side cannot run while this one looks.
bool wake_spin(const uint32_t* word, uint32_t seen);
// False where the process may run on one CPU only: there the other side
// cannot run while this one looks.
bool spinning_helps();
// Moves the counter on and wakes its waiters when their flag is set.
void wake_signal(uint32_t* counter, const uint32_t* waiting_flag);

inline uint32_t wake_load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_SEQ_CST); }
inline void wake_flag(uint32_t& flag, bool on) { __atomic_store_n(&flag, on ? 1u : 0u, __ATOMIC_SEQ_CST); }

// A client rang: after writing a job or close command, or a mailbox com.
inline void ring_doorbell(shm_segment* seg)
{
    if (fast_wake_enabled()) wake_signal(&seg->hdr.doorbell, &seg->hdr.server_waiting);
}
// The mailbox moves no counter: a client waits on the aligned word that
// holds the field it waits for (cf_pid; com, com_ret and ablck_nr share
// one word), and the server wakes that word after it wrote the field.
static_assert(offsetof(shm_header, cf_pid) % 4 == 0 && offsetof(shm_header, com) % 4 == 0);
inline uint32_t* cf_pid_word(shm_header& h) { return reinterpret_cast<uint32_t*>(&h.cf_pid); }
inline uint32_t* com_word(shm_header& h) { return reinterpret_cast<uint32_t*>(&h.com); }
// Wakes every waiter on word; the mailbox has no waiting flag.
void wake_word(uint32_t* word);

// A client that rings after each of its block's commands marks the block
// (bytes 74-75), so a server whose open blocks are all marked need not look
// for jobs that nobody rang for. The server clears the mark whenever it hands
// a block out or takes it back; an old client never sets it.
inline constexpr uint16_t ring_mark = 0x5752;
inline bool block_client_rings(const auftr_block& b) { return shm_load(b.client_rings) == ring_mark; }

// The server wrote block b's retval or command.
inline void signal_block(auftr_block* b)
{
    if (fast_wake_enabled()) wake_signal(&b->result_seq, &b->client_waiting);
}
