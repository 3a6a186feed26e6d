/*
 * Cuts a job into chunks that fit the PDU, keeping address, offset and remainder in step.
 */
#include "s7_split.h"

#include <algorithm>

#include "s7_pdu.h"

s7_job s7_job_start(s7_kind kind, uint32_t start, uint32_t length)
{
    s7_job job;
    job.kind = kind;
    job.addr = start;
    job.left = length;
    return job;
}

uint32_t s7_job_chunk(const s7_job& job, uint16_t pdu_size)
{
    // Every kind but read, the clock included, takes the write limit.
    const uint32_t max = job.kind == s7_kind::read ? s7_max_read(pdu_size) : s7_max_write(pdu_size);
    return std::min(job.left, max);
}

void s7_job_advance(s7_job& job, uint32_t n)
{
    // Without the clamp an n above left would wrap the unsigned remainder.
    n = std::min(n, job.left);
    job.addr += n;
    job.offset += n;
    job.left -= n;
}
