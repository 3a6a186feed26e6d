/*
 * Compares the blocks that now carry the slot's pid with a bitmap from before the open, lends each
 * newcomer a closed handle entry and closes it by the ordinary call. The bitmap can be kept per
 * server until the detach, which must come while the slot is still attached.
 */
#include "late_blocks.h"

namespace {

struct late_check {
    bool pending = false;
    uint64_t before = 0;
};
late_check late_of_slot[QX512_MAX_SERVERS];

bool held_by_handle(const qx512_cstruct& s, int blk)
{
    for (const auto& h : s.handles)
        if (h.job_block == blk) return true;
    return false;
}

int closed_entry(const qx512_cstruct& s)
{
    for (int h = 0; h < QX512_MAX_HANDLES; ++h)
        if (s.handles[h].job_block < 0) return h;
    return -1;
}

}  // namespace

uint64_t blocks_of(shm_segment* seg, int32_t pid)
{
    uint64_t bits = 0;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i)
        if (block_is_ours(&seg->blocks[i], pid)) bits |= uint64_t{1} << i;
    return bits;
}

void close_late_blocks(int server, uint64_t before, int timeout_s)
{
    qx512_cstruct& s = qx512_cstruct_array[server];
    if (!s.attached || !s.segment) return;
    uint64_t late = blocks_of(slot_segment(s), s.own_pid) & ~before;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        // With before 0b0011 and blocks 0 to 2 now ours, late is 0b0100 and only block 2 is looked
        // at.
        if (!(late >> i & 1) || held_by_handle(s, i)) continue;
        int h = closed_entry(s);
        if (h < 0) return;
        qx512_handle_entry& e = s.handles[h];
        // Must precede the close, which is given only the handle number; it also keeps
        // closed_entry from choosing this entry again while it stays open.
        e.job_block = static_cast<int16_t>(i);
        e.kind = 0;
        e.state = -1;
        e.dest = nullptr;
        e.dest_count = 0;
        e.timer_armed = 0;
        // A close that runs out keeps the entry open: the detach closes it.
        qx512m_close_auftr(server, static_cast<unsigned char>(h), timeout_s);
    }
}

void late_blocks_remember(int server, uint64_t before)
{
    late_of_slot[server] = {true, before};
}

void late_blocks_at_detach(int server, int timeout_s)
{
    late_check& l = late_of_slot[server];
    if (!l.pending) return;
    l.pending = false;
    close_late_blocks(server, l.before, timeout_s);
}

void late_blocks_forget(int server) { late_of_slot[server] = {}; }
