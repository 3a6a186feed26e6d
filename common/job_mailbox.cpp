// The header mailbox: one client at a time, at most 30 s, opens a job block
// or releases all of its blocks. Each command is answered once.
#include <cstdio>

#include "buffer_alloc.h"
#include "job_blocks.h"
#include "log.h"
#include "segment_wake.h"
#include "server_state.h"

namespace {

// cf_pid goes out last: the client writes its command as soon as it sees
// its pid there, and clearing com after that would wipe the command.
void accept(shm_header& h, int32_t rp)
{
    shm_store(h.com, 0);
    shm_store(h.com_ret, 0);
    mbox_last_com = 0;
    timer_set(&mbox_timer, mbox_hold_ms);
    mbox_cf_pid = rp;
    shm_store(h.cf_pid, rp);
}

void answer_nothing(shm_header& h)
{
    shm_store(h.com_ret, 0);
    mbox_last_com = 0;
}

void serve_open(shm_header& h)
{
    busy_pass = true;
    int i = 0;
    while (i < shm_auftr_blocks_anz && shm_load(shm_base->blocks[i].command) != CMD_FREE) ++i;
    if (i == shm_auftr_blocks_anz) {
        shm_store(h.ablck_nr, 255);
        shm_store(h.com_ret, -1);
        return;
    }
    // A block marked free by anyone but the server may still hold a buffer.
    if (own_blocks[i].ptr >= 0) drop_block(i);

    int32_t size = buffer_size(shm_load(h.req_size));
    int32_t addr = alloc_buffer_gc(size);
    if (addr < 0) {
        if (Debuglevel > 6) printf("adresse , laenge %i  %i\n", addr, size);
        shm_store(h.ablck_nr, 255);
        shm_store(h.com_ret, -2);
        return;
    }
    auftr_block* b = &shm_base->blocks[i];
    own_blocks[i].ptr = addr;
    own_blocks[i].len = size;
    own_blocks[i].pid = mbox_cf_pid;
    own_blocks[i].release_time = shm_load(h.req_release_time);
    ++own_blocks[i].generation;
    b->ptr = addr;
    b->laenge = size;
    b->release_time = own_blocks[i].release_time;
    restart_release_timer(i);
    shm_store(h.ablck_nr, i);
    // Only the new owner may say that it rings.
    shm_store(b->client_rings, 0);
    shm_store(b->pid, mbox_cf_pid);
    // A block that came back from a job nobody had opened still holds
    // that job's answer; the new owner starts as on a fresh block.
    shm_store(b->retval, 0);
    shm_store(b->command, CMD_IDLE);
    shm_store(h.com_ret, 1);
}

void serve_release_all(shm_header& h)
{
    busy_pass = true;
    int8_t nr = static_cast<int8_t>(shm_load(h.ablck_nr));
    if (nr < 0 || nr >= shm_auftr_blocks_anz) {
        shm_store(h.ablck_nr, 255);
        shm_store(h.com_ret, -3);
        return;
    }
    const int32_t owner = mbox_cf_pid;
    for (int i = 0; i < shm_auftr_blocks_anz; ++i)
        if (own_blocks[i].pid == owner) drop_block(i);
    shm_store(h.ablck_nr, 255);
    shm_store(h.com_ret, 2);
}

// Returns the request_pid the pass acted on.
int32_t service(shm_header& h)
{
    int32_t rp = shm_load(h.request_pid);
    if (timer_read(&mbox_timer) < 1) {
        if (mbox_last_pid == 0 && rp != 0) {
            accept(h, rp);
            return rp;
        }
        mailbox_clear(h);
        return 0;
    }
    if (rp == 0) {
        mailbox_clear(h);
        return 0;
    }
    if (mbox_last_pid == 0) {
        accept(h, rp);
        return rp;
    }
    uint8_t com = shm_load(h.com);
    // A confirmation the segment no longer shows as ours counts as none:
    // no command is served for a pid the server did not confirm.
    if (mbox_cf_pid == 0 || shm_load(h.cf_pid) != mbox_cf_pid) {
        if (com != 0)
            mbox_last_com = com;
        else
            answer_nothing(h);
        return rp;
    }
    if (com == 0) {
        // The client has taken its answer. Its next request may rewrite
        // request_pid before any pass sees it clear, so the hold starts
        // again here: it bounds one request, and a client opening several
        // handles in a row is not cut off in the middle of one.
        if (mbox_last_com != 0) timer_set(&mbox_timer, mbox_hold_ms);
        answer_nothing(h);
        return rp;
    }
    if (mbox_last_com != 0) {
        mbox_last_com = com;
        return rp;
    }
    if (com == 1)
        serve_open(h);
    else if (com == 2)
        serve_release_all(h);
    else
        shm_store(h.ablck_nr, 255);
    mbox_last_com = com;
    return rp;
}

}  // namespace

void mailbox_clear(shm_header& h)
{
    shm_store(h.request_pid, 0);
    mbox_cf_pid = 0;
    shm_store(h.cf_pid, 0);
    shm_store(h.com, 0);
    shm_store(h.com_ret, 0);
    shm_store(h.ablck_nr, 0);
    mbox_last_com = 0;
}

// A client with wake-ups waits on the mailbox word it expects to change;
// each word this pass changed is woken (an old client just sleeps on).
void mailbox_service()
{
    if (shm_base == nullptr) return;
    shm_header& h = shm_base->hdr;
    const uint32_t cf_before = wake_load(*cf_pid_word(h));
    const uint32_t com_before = wake_load(*com_word(h));
    mbox_last_pid = service(h);
    if (!fast_wake_enabled()) return;
    if (wake_load(*cf_pid_word(h)) != cf_before) wake_word(cf_pid_word(h));
    if (wake_load(*com_word(h)) != com_before) wake_word(com_word(h));
}

bool mailbox_held(const shm_header& h)
{
    return shm_load(h.request_pid) != 0 || shm_load(h.cf_pid) != 0 || shm_load(h.com) != 0;
}
