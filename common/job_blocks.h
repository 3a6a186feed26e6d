// Server-side life of the job blocks, shared by every server: mailbox,
// release, release time-out, polls and delivery, job scan, refusal, snapshot.
#pragma once

#include <cstdint>

#include "segment_layout.h"

// What the link layer prepared for data that wait in the mirror.
struct job_result {
    int8_t result;
    uint8_t status;
    uint8_t kstatus;
};
extern job_result result_slot[shm_auftr_blocks_anz];
extern bool busy_pass;

// The server's own record of each block's buffer. Clients can write any
// value into ptr/laenge in the segment, so copies go by this record only.
extern int32_t own_ptr[shm_auftr_blocks_anz];   // -1 = none
extern int32_t own_len[shm_auftr_blocks_anz];
// Buffer of block i in the segment / in the mirror, or null when it has none.
uint8_t* job_seg_buffer(int i);
uint8_t* job_mirror_buffer(int i);
// start/count lie inside block i's own buffer (offsets within the buffer).
bool job_span_ok(int i, int32_t offset, int32_t count);

void init_block(int i);
void init_all_blocks();
void mailbox_service();
void release_block(int i);
void release_timeout_check();
void poll_and_delivery();
// Steps 1..5 of a pass: shutdown request, busy flag, mailbox, release
// time-out, polls and delivery.
void pass_prologue();
// Next block to run, or -1 (after the idle sleep when nothing was busy).
int select_job();
void refuse_job(int i, int8_t code);
// Copies the four totals to old_ and clears them when a count base is reached.
void rollover_totals(auftr_block* b);
void restart_release_timer(auftr_block* b);
void snapshot(int i);
