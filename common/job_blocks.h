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

// Mailbox state kept by the server.
extern int32_t mbox_last_pid;   // request_pid at the end of the last service
extern uint8_t mbox_last_com;   // com already answered; 0 none
extern tick_timer mbox_timer;   // one client's hold of the mailbox
inline constexpr int64_t mbox_hold_ms = 30000;

extern int release_scan;        // block the release time-out looks at next
extern int prio_next;           // where the priority scan starts
extern bool prio_served;        // last pass ran a priority job
extern int next_job;            // where the normal scan starts (0..64)

// Serial servers copy poll data into the buffer also when the prepared
// result is an error; the others leave the buffer alone then.
extern bool delivery_copies_errors;
// Called after poll_and_delivery handed a result to block i (e.g. for the
// TCP server's transfer log); may be null.
extern void (*delivery_hook)(int i);
// Serial servers log the taken job as "do_next_jobserial:..." with its
// command; the simulator as "Sim:...".
extern bool scan_serial_texts;

// Code that ends a delivery or copy whose count does not fit the buffer.
inline constexpr int8_t RET_BUFFER_TOO_SMALL = -11;

// The server's own record of each block's buffer. Clients can write any
// value into ptr/laenge in the segment, so copies go by this record only.
extern int32_t own_ptr[shm_auftr_blocks_anz];   // -1 = none
extern int32_t own_len[shm_auftr_blocks_anz];
// Buffer of block i in the segment / in the mirror, or null when it has none.
uint8_t* job_seg_buffer(int i);
uint8_t* job_mirror_buffer(int i);
// start/count lie inside block i's own buffer (offsets within the buffer).
bool job_span_ok(int i, int32_t offset, int32_t count);
// Copy the first count bytes of block i's buffer between mirror and
// segment. Nothing is copied and false comes back when count does not fit.
// saccess is the caller's business.
bool job_copy_to_segment(int i, int32_t count);
bool job_copy_to_mirror(int i, int32_t count);

// Reads a timer record that lives in the segment (poll_timer,
// release_timer): true while it runs. A record a client scribbled over
// with an absurd deadline counts as run out instead of overflowing.
bool seg_timer_running(tick_timer* t);

void init_block(int i);
void init_all_blocks();
void mailbox_service();
// The mailbox bytes request_pid to ablck_nr back to 0, nothing answered.
void mailbox_clear(shm_header& h);
void release_block(int i);
// The release without its operator line (the mailbox's release-all).
void drop_block(int i);
// Command 90: aktiv 1, then release.
void close_block(int i);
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
