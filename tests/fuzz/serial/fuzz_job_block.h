// One job block in a segment of the process's own memory, run through the
// serial servers' real job loop: the fuzzer's first bytes make the job,
// guard bytes around its span in the segment and in the mirror show any
// write outside it, and the job must end with a result code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fuzz_wire.h"
#include "job_blocks.h"
#include "log.h"
#include "rc_reader.h"
#include "segment_wake.h"
#include "server_state.h"
#include "serial_jobs.h"

namespace fuzz_job {

inline constexpr int block = 5;
inline constexpr int32_t buffer_at = 4096;  // the block's buffer in the data area
inline constexpr int32_t guard = 64;
inline constexpr uint8_t guard_byte = 0xA5;

// The segment and the mirror, made once: clearing them whole every run
// would cost more than the job.
inline void attach()
{
    if (shm_base != nullptr) return;
    shm_base = static_cast<shm_segment*>(std::calloc(1, sizeof(shm_segment)));
    shm_mirror = static_cast<uint8_t*>(std::calloc(1, shm_data_size));
    if (shm_base == nullptr || shm_mirror == nullptr) std::abort();
    // Nothing to wake: there is no client.
    fast_wake_set(false);
    log_to_stdout = 0;
    Debuglevel = 0;
    rc_settings_reset();
    std::snprintf(rc_port, sizeof rc_port, "%s", "/nonexistent/fuzz-line");
}

struct job {
    uint8_t command;
    int32_t count;   // bytes the job moves
    int32_t length;  // the block's buffer: the count and a guard
};

// Header bytes: command, block type, DB, start (2), count (2), CPU.
inline constexpr size_t header_size = 8;

inline job open_block(const uint8_t* h)
{
    init_all_blocks();
    serial_resync = false;
    job j{};
    j.command = (h[0] & 1) ? CMD_WRITE : CMD_FETCH;
    if (h[0] & 2) j.command = j.command == CMD_WRITE ? CMD_PRIO_WRITE : CMD_PRIO_FETCH;
    j.count = ((h[5] << 8) | h[6]) % 1100;
    j.length = j.count + guard;
    auftr_block* b = &shm_base->blocks[block];
    b->block_typ = (h[1] & 1) ? 'X' : 'D';
    b->db_nr = h[2];
    b->start = (h[3] << 8) | h[4];
    b->count = j.count;
    b->rcpu = h[7] % 16;
    b->km_byte = 255;
    b->ptr = buffer_at;
    b->laenge = j.length;
    b->release_time = -1;
    b->pid = 0;
    own_blocks[block].ptr = buffer_at;
    own_blocks[block].len = j.length;
    own_blocks[block].pending = 0;
    // The client's data for a write; guards behind the span and behind the buffer.
    for (int32_t k = 0; k < j.length + guard; ++k) {
        shm_base->shm_data[buffer_at + k] = k < j.count ? static_cast<uint8_t>(k * 7) : guard_byte;
        shm_mirror[buffer_at + k] = guard_byte;
    }
    shm_store(b->retval, int8_t{0});
    shm_store(b->command, j.command);
    return j;
}

[[noreturn]] inline void broken(const char* rule)
{
    const auftr_block& b = shm_base->blocks[block];
    std::fprintf(stderr, "job block: %s (retval %d, command %u, aktiv %u)\n", rule, b.retval, b.command, b.aktiv);
    std::abort();
}

// The job ran to its end: a result code, the block idle again, nothing
// written outside the job's span.
inline void check_end(const job& j)
{
    auftr_block* b = &shm_base->blocks[block];
    if (shm_load(b->retval) == 0) broken("no result code");
    if (shm_load(b->command) != CMD_IDLE || shm_load(b->aktiv) != 0) broken("the job did not end");
    if (shm_load(b->saccess) != 0) broken("the buffer claim stays");
    for (int32_t k = j.count; k < j.length + guard; ++k) {
        if (shm_mirror[buffer_at + k] != guard_byte) broken("mirror written past the span");
        if (shm_base->shm_data[buffer_at + k] != guard_byte) broken("segment written past the span");
    }
    for (int32_t k = 1; k <= guard; ++k)
        if (shm_mirror[buffer_at - k] != 0 || shm_base->shm_data[buffer_at - k] != 0) std::abort();
}

// The rest of the fuzzer's bytes after the job's header: one byte for how
// many bytes each read hands over, then what the line delivers; the job
// runs through one pass of the loop and must end by the rules above.
inline void run_job(const uint8_t* data, size_t size)
{
    const job j = open_block(data);
    const uint8_t chunk = data[header_size];
    fuzz_wire::feed(data + header_size + 1, size - header_size - 1, 1 + chunk % 32);
    serial_job_pass();
    check_end(j);
    serial_set_input_source(nullptr);
}

}  // namespace fuzz_job
