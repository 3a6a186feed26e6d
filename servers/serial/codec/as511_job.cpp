#include "as511_job.h"

#include "result_codes.h"
#include "as511_words.h"

namespace {

void take_counters(as511_session* s, as511_counter_sink sink)
{
    // Taken even when the sink has no add, so the counts never pile up into the next chunk.
    const as511_counters taken = as511_counters_take(s);
    if (sink.add) sink.add(sink.ctx, taken);
}

void set_status(as511_job_outcome* o, int8_t v)
{
    o->status_set = true;
    o->status = v;
}

void set_kstatus(as511_job_outcome* o, int8_t v)
{
    o->kstatus_set = true;
    o->kstatus = v;
}

// A job that cannot run at all: no buffer, or one too small for count.
bool refuse_without_buffer(const as511_job_params& job, size_t mirror_size, as511_job_outcome* o)
{
    if (job.has_buffer && job.count >= 0 && size_t(job.count) <= mirror_size) return false;
    set_status(o, AS511_STATUS_NO_BUFFER);
    o->code = RET_BUFFER_TOO_SMALL;
    return true;
}

}  // namespace

as511_job_outcome job_fetch_as511(as511_session* s, const as511_job_params& job, uint8_t* mirror,
                                  size_t mirror_size, as511_counter_sink sink)
{
    as511_job_outcome o{};
    as511_session_resync(s);
    if (refuse_without_buffer(job, mirror_size, &o)) return o;
    const int words = job.count / 2;
    // start and count are bytes, chunks are words: start 20 and count 300 give 150 words, moved as
    // 64, 64 and 22 from words 10, 74 and 138, at mirror offsets 0, 128 and 256.
    for (int k = 0; k * AS511_CHUNK_WORDS < words; ++k) {
        const int done = k * AS511_CHUNK_WORDS;
        const int chunk = words - done < AS511_CHUNK_WORDS ? words - done : AS511_CHUNK_WORDS;
        const int first = job.start / 2 + done;
        uint8_t* dest = mirror + size_t(done) * 2;
        const int n = job.block_typ == 'D'
                          ? read_db_words(s, dest, job.db_nr, first, chunk)
                          : read_dx_words(s, dest, job.db_nr, first, chunk, AS511_DX_READ_LIMIT_S);
        // Comes before the result test, so that the attempts of a failed chunk are reported as
        // well.
        take_counters(s, sink);
        // Only the full byte count passes; -1 and a short result end the job alike.
        if (n != chunk * 2) {
            s->resync = true;
            set_status(&o, -1);
            set_kstatus(&o, AS511_KSTATUS_READ_FAILED);
            o.code = RET_SERIAL_PROTOCOL;
            return o;
        }
    }
    set_status(&o, 0);
    set_kstatus(&o, 0);
    o.code = 0;
    return o;
}

as511_job_outcome job_write_as511(as511_session* s, const as511_job_params& job,
                                  const uint8_t* mirror, size_t mirror_size,
                                  as511_counter_sink sink)
{
    as511_job_outcome o{};
    as511_session_resync(s);
    if (refuse_without_buffer(job, mirror_size, &o)) return o;
    const int words = job.count / 2;
    for (int k = 0; k * AS511_CHUNK_WORDS < words; ++k) {
        const int done = k * AS511_CHUNK_WORDS;
        const int chunk = words - done < AS511_CHUNK_WORDS ? words - done : AS511_CHUNK_WORDS;
        const int first = job.start / 2 + done;
        const uint8_t* src = mirror + size_t(done) * 2;
        const int r = job.block_typ == 'D'
                          ? write_db_words(s, src, job.db_nr, first, chunk, AS511_WRITE_LIMIT_S)
                          : write_dx_words(s, src, job.db_nr, first, chunk, AS511_WRITE_LIMIT_S);
        const int8_t field = r < 1 ? int8_t(r) : 0;
        set_status(&o, field);
        set_kstatus(&o, field);
        take_counters(s, sink);
        if (r < 0) {
            s->resync = true;
            o.code = RET_SERIAL_PROTOCOL;
            return o;
        }
    }
    // Also a job of less than a word: the block must not keep old figures.
    set_status(&o, 0);
    set_kstatus(&o, 0);
    o.code = 0;
    return o;
}
