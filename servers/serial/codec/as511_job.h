// Job-level fetch and write over AS511 in chunks of 64 words (a job's
// parameters are checked by serial_job_limits). The segment stays with the
// caller: the job's parameters come in, the mirror's bytes at the job's ptr
// are passed as a plain buffer, and the result fields go out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as511_session.h"

inline constexpr int AS511_CHUNK_WORDS = 64;
inline constexpr int AS511_WRITE_LIMIT_S = 2;
inline constexpr int AS511_DX_READ_LIMIT_S = 2;
// PLC error of a fetch whose chunk could not be read.
inline constexpr int8_t AS511_KSTATUS_READ_FAILED = 12;
// Link result of a job without a buffer.
inline constexpr int8_t AS511_STATUS_NO_BUFFER = 20;

struct as511_job_params {
    char block_typ;   // 'D' data block, anything else DX
    int db_nr;
    int start;        // bytes
    int count;        // bytes
    bool has_buffer;  // ptr is not -1
};

// What the job leaves for the block: for a fetch the result slot's link
// result (status) and PLC error (kstatus); for a write status and kstatus
// themselves. A field not set stays as it was.
struct as511_job_outcome {
    int code;  // 0 or a negative result code
    bool status_set;
    int8_t status;
    bool kstatus_set;
    int8_t kstatus;
};

// Receives the line counters read with reset after every chunk.
struct as511_counter_sink {
    void* ctx;
    void (*add)(void* ctx, const as511_counters& taken);
};

// Fetch into mirror (count bytes at the job's ptr; mirror_size must hold them).
as511_job_outcome job_fetch_as511(as511_session* s, const as511_job_params& job, uint8_t* mirror,
                                  size_t mirror_size, as511_counter_sink sink);
// Write from mirror (count bytes at the job's ptr).
as511_job_outcome job_write_as511(as511_session* s, const as511_job_params& job,
                                  const uint8_t* mirror, size_t mirror_size,
                                  as511_counter_sink sink);
