// What a data job asks for, and the argument checks every write, fetch and
// poll runs before it touches the segment.
#pragma once

#include <cstdint>

#include "client_state.h"

struct job_request {
    int server;
    unsigned char handle;
    char block_typ;
    uint16_t db;
    int64_t start;  // bytes
    int64_t count;  // bytes
    uint8_t km_byte;
    uint8_t km_bit;
    uint8_t cpu;
    int timeout_s;
    unsigned char* status;   // may be null
    unsigned char* kstatus;  // may be null
};

struct check_style {
    const char* entry_line;  // printed at entry with debug > 1; null: none
    int bad_handle_code;     // RET_BAD_CLIENT_HANDLE, RET_BAD_HANDLE for polls
    bool start_only;         // failures are also marked in the block's retval
};

// 0 when the job may go ahead, else its result code.
int check_job(const job_request& r, const check_style& style);

// The checks every job call shares, in their order. The handle and its
// block: bad_handle_code, RET_NOT_OPEN, RET_SHUTDOWN, RET_BAD_HANDLE,
// RET_BLOCK_TAKEN_BACK; `ours` tells whether the block may be marked. Then
// the place: RET_BAD_BLOCK_TYPE, RET_BAD_DB, RET_BAD_START.
int handle_failure(const job_request& r, int bad_handle_code, bool& ours);
int place_failure(const job_request& r);

// The parts of a checked job that the steps work on.
struct job_context {
    qx512_cstruct& slot;
    qx512_handle_entry& h;
    shm_segment* seg;
    auftr_block& blk;
    int blk_nr;
};
job_context context_of(int server, unsigned char handle);
inline job_context context_of(const job_request& r) { return context_of(r.server, r.handle); }

// Writes the job's parameters into its block (not retval, not command).
void store_params(auftr_block& b, const job_request& r);
// Status bytes of the block into the handle and the caller's outputs.
void take_status(job_context& c, const job_request& r);
