/*
 * Checks a job request and copies its values between the caller, the handle and the job block.
 * check_job() runs the tests in a fixed order and the first failure decides the code: server
 * number, handle and block, buffer size, place, count, coupling flag, CPU. Later tests rely on
 * earlier ones, since these prove the indexes they use. context_of() tests nothing itself, so
 * server, handle and block number must have been checked before it is called.
 */
#include "job_checks.h"

#include <cstdio>

int handle_failure(const job_request& r, int bad_handle_code, bool& ours)
{
    ours = false;
    if (r.handle >= QX512_MAX_HANDLES) return bad_handle_code;
    qx512_cstruct& s = qx512_cstruct_array[r.server];
    qx512_handle_entry& h = s.handles[r.handle];
    if (!handle_open(s, h)) return RET_NOT_OPEN;
    shm_segment* seg = slot_segment(s);
    // The number is tested before the block is read, so that a bad one
    // never leads outside the job blocks.
    bool nr_ok = h.job_block < shm_auftr_blocks_anz;
    // Set before the shutdown test, so that check_job() can still mark a start-only failure in the
    // block when the server is down.
    ours = nr_ok && block_is_ours(&seg->blocks[h.job_block], s.own_pid);
    if (server_shut_down(seg)) return RET_SHUTDOWN;
    if (!nr_ok) return RET_BAD_HANDLE;
    if (!ours) return RET_BLOCK_TAKEN_BACK;
    return 0;
}

int place_failure(const job_request& r)
{
    if (r.block_typ != 'D' && r.block_typ != 'X') return RET_BAD_BLOCK_TYPE;
    if (r.db < qx512_cstruct_array[r.server].lowest_db) return RET_BAD_DB;
    if (r.start < 0 || r.start > 65533) return RET_BAD_START;
    return 0;
}

namespace {

int first_failure(const job_request& r, const check_style& style, bool& may_mark)
{
    if (int rc = handle_failure(r, style.bad_handle_code, may_mark)) return rc;
    const qx512_cstruct& s = qx512_cstruct_array[r.server];
    const auftr_block& b = slot_segment(s)->blocks[s.handles[r.handle].job_block];
    if (shm_load(b.laenge) < r.count) return RET_BUFFER_TOO_SMALL;
    if (int rc = place_failure(r)) return rc;
    if (r.count < 1 || r.count > max_job_bytes) return RET_BAD_COUNT;
    // The sum may reach 65535: start 65530 with 5 bytes passes, with 6 it fails.
    if (r.start + r.count > 65535) return RET_BEYOND_DB;
    // Leaves bits 0 to 7 with any byte, and bit 15 only with byte 255.
    if ((r.km_bit >= 8 && r.km_bit <= 14) || r.km_bit > 15 || (r.km_bit == 15 && r.km_byte != 255))
        return RET_BAD_KMBIT;
    if (r.cpu > 15) return RET_BAD_CPU;
    return 0;
}

}  // namespace

int check_job(const job_request& r, const check_style& style)
{
    // Must come first, as the server number indexes qx512_cstruct_array in the tests that follow.
    if (!server_number_ok(r.server)) return RET_BAD_SERVER;
    if (style.entry_line && debug > 1) std::printf("%s\n", style.entry_line);
    set_out(r.status, 0);
    set_out(r.kstatus, 0);
    bool may_mark = false;
    int rc = first_failure(r, style, may_mark);
    // A start-only job leaves its failure where a later control call finds
    // it, but only in a block that is still this program's.
    if (rc != 0 && style.start_only && may_mark && rc != RET_BAD_HANDLE && rc != RET_BLOCK_TAKEN_BACK) {
        const qx512_cstruct& s = qx512_cstruct_array[r.server];
        shm_store(slot_segment(s)->blocks[s.handles[r.handle].job_block].retval, rc);
    }
    return rc;
}

job_context context_of(int server, unsigned char handle)
{
    qx512_cstruct& s = qx512_cstruct_array[server];
    qx512_handle_entry& h = s.handles[handle];
    shm_segment* seg = slot_segment(s);
    return {s, h, seg, seg->blocks[h.job_block], h.job_block};
}

void store_params(auftr_block& b, const job_request& r)
{
    shm_store(b.block_typ, r.block_typ);
    shm_store(b.db_nr, r.db);
    // The narrowing loses nothing for a checked job: start is at most 65533 and start plus count
    // at most 65535.
    shm_store(b.start, static_cast<int32_t>(r.start));
    shm_store(b.count, static_cast<int32_t>(r.count));
    shm_store(b.km_byte, r.km_byte);
    shm_store(b.km_bit, r.km_bit);
    shm_store(b.rcpu, r.cpu);
}

void take_status(job_context& c, const job_request& r)
{
    c.h.status = shm_load(c.blk.status);
    c.h.kstatus = shm_load(c.blk.kstatus);
    set_out(r.status, c.h.status);
    set_out(r.kstatus, c.h.kstatus);
}
