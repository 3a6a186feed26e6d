// A job larger than one PDU goes out as several read var or write var
// requests: chunks of at most s7_max_read / s7_max_write bytes, each at the
// byte address where the previous one ended.
#pragma once

#include <cstdint>

enum class s7_kind : uint8_t { read = 4, write = 5, clock = 6 };

struct s7_job {
    s7_kind kind = s7_kind::read;
    uint32_t addr = 0;    // byte address of the next chunk
    uint32_t left = 0;    // bytes still to move
    uint32_t offset = 0;  // position of the next chunk in the job's data
};

s7_job s7_job_start(s7_kind kind, uint32_t start, uint32_t length);
// Size of the next chunk under the negotiated PDU size; 0 when none is left.
uint32_t s7_job_chunk(const s7_job& job, uint16_t pdu_size);
// Moves past n bytes done (reads: the bytes that came, which may be fewer
// than asked for; the next chunk starts at the first byte missing).
void s7_job_advance(s7_job& job, uint32_t n);
inline bool s7_job_done(const s7_job& job) { return job.left == 0; }
