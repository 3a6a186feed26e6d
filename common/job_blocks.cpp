// Job-block state of the server: the own record of every block's buffer,
// initial contents, and the release of a block.
#include "job_blocks.h"

#include <cstring>

#include "buffer_alloc.h"
#include "log.h"
#include "rc_reader.h"
#include "server_state.h"
#include "segment_wake.h"

bool busy_pass = false;

int32_t mbox_last_pid = 0;
uint8_t mbox_last_com = 0;
// cf_pid in the segment may have been rewritten by any client since.
int32_t mbox_cf_pid = 0;
tick_timer mbox_timer{};

int release_scan = 0;
int prio_next = 0;
bool prio_served = false;
int next_job = 0;

own_block own_blocks[shm_auftr_blocks_anz] = {
#define QX_NONE {-1, 0, 0, {}, 0, 0, -1}
#define QX_NONE8 QX_NONE, QX_NONE, QX_NONE, QX_NONE, QX_NONE, QX_NONE, QX_NONE, QX_NONE
    QX_NONE8, QX_NONE8, QX_NONE8, QX_NONE8, QX_NONE8, QX_NONE8, QX_NONE8, QX_NONE8,
#undef QX_NONE8
#undef QX_NONE
};

namespace {
bool valid_index(int i) { return i >= 0 && i < shm_auftr_blocks_anz; }
bool has_buffer(int i) { return valid_index(i) && own_blocks[i].ptr >= 0 && own_blocks[i].len > 0; }
}  // namespace

uint8_t* job_seg_buffer(int i)
{
    if (!has_buffer(i) || shm_base == nullptr) return nullptr;
    return shm_base->shm_data + own_blocks[i].ptr;
}

uint8_t* job_mirror_buffer(int i)
{
    if (!has_buffer(i) || shm_mirror == nullptr) return nullptr;
    return shm_mirror + own_blocks[i].ptr;
}

bool job_span_ok(int i, int32_t offset, int32_t count)
{
    if (!has_buffer(i)) return false;
    // The subtraction cannot overflow as offset + count could: with len 100 and offset 60, a count
    // of 40 fits and 41 does not.
    return offset >= 0 && count >= 0 && offset <= own_blocks[i].len && count <= own_blocks[i].len - offset;
}

namespace {
bool copy_buffer(int i, int32_t count, bool to_segment)
{
    uint8_t* seg = job_seg_buffer(i);
    uint8_t* mir = job_mirror_buffer(i);
    if (seg == nullptr || mir == nullptr || !job_span_ok(i, 0, count)) return false;
    if (to_segment)
        memcpy(seg, mir, static_cast<size_t>(count));
    else
        memcpy(mir, seg, static_cast<size_t>(count));
    return true;
}
}  // namespace

bool job_copy_to_segment(int i, int32_t count) { return copy_buffer(i, count, true); }
bool job_copy_to_mirror(int i, int32_t count) { return copy_buffer(i, count, false); }

bool seg_timer_running(tick_timer* t)
{
    constexpr int64_t sane = int64_t{1} << 50;  // ticks: far beyond any real deadline
    tick_timer local;
    memcpy(&local, t, sizeof local);  // one look, so the check and the read agree
    if (local.end > sane || local.end < -sane) return false;
    const int64_t left = timer_read(&local);
    t->remaining = left;
    return left >= 1;
}

// Resets the segment's side only; the server's own record is cleared by forget_block, and the
// buffer's bytes go back to the free list in drop_block.
void init_block(int i)
{
    if (!valid_index(i) || shm_base == nullptr) return;
    auftr_block* b = &shm_base->blocks[i];
    shm_store(b->command, CMD_FREE);
    shm_store(b->saccess, 0);
    shm_store(b->caccess, 0);
    shm_store(b->retval, 0);
    shm_store(b->aktiv, 0);
    b->cpu = 0;
    b->block_typ = 0;
    b->db_nr = 0;
    b->start = 0;
    b->count = 0;
    b->km_byte = 255;
    b->km_bit = 255;
    b->rcpu = 0;
    timer_set(&b->poll_timer, 0);
    timer_set(&b->release_timer, 0);
    b->ptr = -1;
    b->laenge = 0;
    b->status = 0;
    b->kstatus = 255;
    b->n_send = b->n_send_err = b->n_recv = b->n_recv_err = 0;
    b->count_base = rc_maxtrans;
    b->tot_send = b->tot_send_err = b->tot_recv = b->tot_recv_err = 0;
    b->old_send = b->old_send_err = b->old_recv = b->old_recv_err = 0;
    b->pid = 0;
    // -1 means no release time-out: serve_open then sets no timer and job_idle_wait_us skips the
    // block.
    b->release_time = -1;
    shm_store(b->client_rings, 0);
}

namespace {
// The block without buffer or waiting result, in its initial contents. A
// result still waiting for an old owner must never reach the next one.
void forget_block(int i)
{
    own_blocks[i].ptr = -1;
    own_blocks[i].len = 0;
    own_blocks[i].pending = 0;
    own_blocks[i].result = job_result{0, 0, 0};
    own_blocks[i].pid = 0;
    own_blocks[i].release_time = -1;
    ++own_blocks[i].generation;
    init_block(i);
}
}  // namespace

// Forgets the buffers without returning them, so their bytes stay allocated until reset_free_list
// runs.
void init_all_blocks()
{
    if (shm_base == nullptr) return;
    shm_header& h = shm_base->hdr;
    shm_store(h.current_job, 0);
    shm_store(shm_base->snap.shutdown_req, 0);
    shm_store(h.server_pid, 0);
    mailbox_clear(h);
    mbox_last_pid = 0;
    timer_set(&mbox_timer, 0);
    release_scan = 0;
    prio_next = 0;
    prio_served = false;
    next_job = 0;
    busy_pass = false;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) forget_block(i);
}

// Takes block i back without the operator line; shared by the single
// release and the mailbox's release-all.
void drop_block(int i)
{
    // No checks here: the caller guarantees a valid index and an attached segment.
    auftr_block* b = &shm_base->blocks[i];
    shm_store(b->command, CMD_FREE);
    shm_store(b->retval, 0);
    b->pid = 0;
    // Must come before forget_block, which wipes ptr and len; a buffer not returned here would
    // stay allocated until the next collection.
    if (has_buffer(i)) free_buffer(own_blocks[i].ptr, own_blocks[i].len);
    forget_block(i);
    // Last, so the woken client finds the block already back in its initial contents.
    signal_block(b);
}

void release_block(int i)
{
    if (!valid_index(i) || shm_base == nullptr) return;
    if (Debuglevel > 6) log_printf('T', "FREIGABE Auftragsblock %i", i);
    drop_block(i);
}

void close_block(int i)
{
    if (!valid_index(i) || shm_base == nullptr) return;
    shm_store(shm_base->blocks[i].aktiv, 1);
    release_block(i);
}

job_claim job_claim_block(int i)
{
    // Block -1 fails job_still_ours, so an invalid index yields a claim that never holds.
    if (!valid_index(i)) return job_claim{-1, 0};
    return job_claim{i, own_blocks[i].generation};
}

bool job_still_ours(const job_claim& c)
{
    return valid_index(c.block) && own_blocks[c.block].generation == c.generation && has_buffer(c.block);
}

// The mailbox call may release the block, and a later one may hand it to another client, so
// ownership is checked again afterwards; on false the job must leave the block alone.
bool serve_mailbox_in_job(const job_claim& c)
{
    if (!job_still_ours(c)) return false;
    mailbox_service();
    return job_still_ours(c);
}

void return_unowned_block(int i)
{
    if (!valid_index(i) || shm_base == nullptr || has_buffer(i)) return;
    auftr_block* b = &shm_base->blocks[i];
    if (shm_load(b->command) == CMD_FREE) return;
    // Nothing can wait for delivery without a buffer; the job's answer
    // (retval) stays for whoever wrote it.
    own_blocks[i].pending = 0;
    // Makes the block eligible for serve_open's scan, which clears the leftover retval for the new
    // owner.
    shm_store(b->command, CMD_FREE);
}
