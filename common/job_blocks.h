// Server-side life of the job blocks, shared by every server: mailbox,
// release, release time-out, polls and delivery, job scan, refusal, snapshot.
#pragma once

#include <cstdint>

#include "result_codes.h"
#include "segment_layout.h"

// What the link layer prepared for data that wait in the mirror.
struct job_result {
    int8_t result;
    uint8_t status;
    uint8_t kstatus;
};
extern bool busy_pass;

// Mailbox state kept by the server.
extern int32_t mbox_last_pid;   // request_pid at the end of the last service
extern uint8_t mbox_last_com;   // com already answered; 0 none
extern int32_t mbox_cf_pid;     // the pid the server confirmed as holder; 0 none
extern tick_timer mbox_timer;   // one client's hold of the mailbox
inline constexpr int64_t mbox_hold_ms = 30000;

extern int release_scan;        // block the release time-out looks at next
extern int prio_next;           // where the priority scan starts
extern bool prio_served;        // last pass ran a priority job
extern int next_job;            // where the normal scan starts (0..64)



// The server's own record of each block. Clients can write any value into
// ptr/laenge in the segment, so copies go by ptr/len here only.
struct own_block {
    int32_t ptr;          // buffer offset in the data area; -1 = none
    int32_t len;          // buffer length
    uint8_t pending;      // 1: result waits in the mirror for delivery
    job_result result;    // what the link layer prepared for that delivery
    uint32_t generation;  // moves on at every open and release of the block
    // Owner and release time as the open gave them: the segment's pid and
    // release_time only show them, and any client can write those.
    int32_t pid;
    int32_t release_time;  // seconds; -1 never
};
extern own_block own_blocks[shm_auftr_blocks_anz];
// Buffer of block i in the segment / in the mirror, or null when it has none.
uint8_t* job_seg_buffer(int i);
uint8_t* job_mirror_buffer(int i);
// start/count lie inside block i's own buffer (offsets within the buffer).
bool job_span_ok(int i, int32_t offset, int32_t count);
// Copy the first count bytes of block i's buffer between mirror and
// segment. Nothing is copied and false comes back when count does not fit.
// The caller holds the buffer_claim.
bool job_copy_to_segment(int i, int32_t count);
bool job_copy_to_mirror(int i, int32_t count);

// Reads a timer record that lives in the segment (poll_timer,
// release_timer): true while it runs. A record a client scribbled over
// with an absurd deadline counts as run out instead of overflowing.
bool seg_timer_running(tick_timer* t);

// A job's hold on its block, taken when the job starts. Long jobs serve the
// mailbox in between so opens are not held up; a release (release-all of
// the block's client) in there ends the job's right to touch the block.
struct job_claim {
    int block;
    uint32_t generation;
};
job_claim job_claim_block(int i);
bool job_still_ours(const job_claim& c);
// Serves the mailbox once; true while the claimed block is still the job's.
bool serve_mailbox_in_job(const job_claim& c);

// A job written into a block that no client opened (no buffer of ours)
// has been answered; the block goes back to the pool (command 255), so an
// open can hand it out again.
void return_unowned_block(int i);

// The server's claim on a block's buffer (saccess), the counterpart of the
// client's caccess claim: held while the server copies between the buffer
// and the mirror, given up on every way out.
class buffer_claim {
public:
    explicit buffer_claim(auftr_block* b) : b_(b) { shm_store(b_->saccess, 1); }
    ~buffer_claim() { shm_store(b_->saccess, 0); }
    buffer_claim(const buffer_claim&) = delete;
    buffer_claim& operator=(const buffer_claim&) = delete;

private:
    auftr_block* b_;
};

// The pass of the servers that run one job per pass (the simulator and the
// serial servers): prologue, job scan, run_job on the selected block, snapshot.
void one_job_pass(void (*run_job)(int i));

void init_block(int i);
void init_all_blocks();
void mailbox_service();
// A client holds the mailbox or is asking for it.
bool mailbox_held(const shm_header& h);
// The mailbox bytes request_pid to ablck_nr back to 0, nothing answered.
void mailbox_clear(shm_header& h);
void release_block(int i);
// The release without its operator line (the mailbox's release-all).
void drop_block(int i);
// Command 90: aktiv 1, then release.
void close_block(int i);
void release_timeout_check();
// Another open block of block i's owner has a release timer that runs:
// the client is alive and none of its blocks is released.
bool owner_keeps_blocks(int i);
void poll_and_delivery();
// Steps 1..5 of a pass: shutdown request, busy flag, mailbox, release
// time-out, polls and delivery.
void pass_prologue();
// Next block to run, or -1 (after the idle sleep when nothing was busy).
int select_job();
// Ends the job of block i with code: status 128, kstatus 0, the client woken.
void refuse_job(int i, int8_t code);
// Every job's result goes into its block here, so each ended job is counted once.
void job_put_retval(int i, int8_t code);
// The release timer of block i starts again (not for release time -1).
void restart_release_timer(int i);
void snapshot(int i);
