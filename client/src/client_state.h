// The library's process-wide state (server slots with their handles, the
// debug level) and the small helpers every call uses on a slot's segment.
#pragma once

#include <cstdint>
#include <cstring>

#include "qx512_client.h"
#include "segment_layout.h"
#include "tick_timer.h"

extern qx512_cstruct qx512_cstruct_array[QX512_MAX_SERVERS];
// CLIENTDEBUG, 0..10. In a namespace so that it cannot collide with an
// application's own global of that name.
namespace qxclient {
extern int debug;
}
using qxclient::debug;

inline constexpr int max_job_bytes = 65534;

// The attach call's own results (qx512m_open_shm and the rc-file reader),
// which the byte-unit form maps onto the shared codes (RET_RC_NOT_FOUND,
// RET_RC_BAD, RET_NO_SEGMENT, RET_OLD_SERVER). clinit_result also knows the
// two of the older attach, no free job block and no buffer.
inline constexpr int ATTACH_RC_NOT_FOUND = -1;
inline constexpr int ATTACH_RC_BAD = -2;
inline constexpr int ATTACH_NO_SEGMENT = -4;
inline constexpr int ATTACH_OLD_SERVER = -5;
inline constexpr int ATTACH_NO_FREE_BLOCK = -6;
inline constexpr int ATTACH_NO_BUFFER = -7;

inline bool server_number_ok(int server) { return server >= 0 && server < QX512_MAX_SERVERS; }

inline shm_segment* slot_segment(const qx512_cstruct& s)
{
    return static_cast<shm_segment*>(s.segment);
}

// A handle is usable only while its slot is attached: after a detach the
// stale block numbers must never reach the (unmapped) segment.
inline bool handle_open(const qx512_cstruct& s, const qx512_handle_entry& h)
{
    return s.attached && s.segment && h.job_block >= 0;
}

inline bool server_shut_down(shm_segment* seg)
{
    return shm_load(seg->hdr.com_ret) == RET_SHUTDOWN;
}

// The block still belongs to this program.
inline bool block_is_ours(const auftr_block* b, int32_t own_pid)
{
    return shm_load(b->pid) == own_pid && shm_load(b->command) != CMD_FREE;
}

// Block i's buffer when `n` bytes at its ptr lie inside the data area;
// ptr is the server's, but anyone attached can scribble over it.
inline uint8_t* buffer_for(shm_segment* seg, int i, int32_t n)
{
    int32_t p = shm_load(seg->blocks[i].ptr);
    if (!ptr_is_valid(p, n)) return nullptr;
    return seg->shm_data + p;
}

// The handle keeps its timer in the public record; the timer functions
// work on tick_timer, which has the same four fields.
static_assert(sizeof(qx512_timer) == sizeof(tick_timer));

inline void handle_timer_set(qx512_handle_entry& h, int64_t ms)
{
    tick_timer t;
    timer_set(&t, ms);
    std::memcpy(&h.timer, &t, sizeof t);
}

// True once the handle's timer has run out.
inline bool handle_timer_expired(qx512_handle_entry& h)
{
    tick_timer t;
    std::memcpy(&t, &h.timer, sizeof t);
    int64_t left = timer_read(&t);
    std::memcpy(&h.timer, &t, sizeof t);
    return left < 1;
}

// Deadline of a call that is not kept in a handle.
struct call_timer {
    tick_timer t;
    explicit call_timer(int64_t ms) { timer_set(&t, ms); }
    bool expired() { return timer_read(&t) < 1; }
};

inline void set_out(unsigned char* p, uint8_t v)
{
    if (p) *p = v;
}

// Step trace lines of the waiting procedures ("Write_intern:Schritt 0").
void debug_step(const char* proc, int step);
