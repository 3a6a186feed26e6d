// Reading and writing tags through the client library's byte calls.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "link_limits.h"
#include "qx7_client.h"
#include "read_plan.h"
#include "tag_internal.h"
#include "tag_session.h"

namespace tags {

namespace {

// One planned fetch and its outcome. The first six fields are filled by position in read_many, so
// their order matters; dest points into a buffer that read_many owns and that must outlive the
// job.
struct fetch_job {
    int cpu, block_typ, db, start, count;
    uint8_t* dest;
    // Stays at this value until the job ends or is given up; 0 then means that the bytes are in
    // dest.
    int code = QX_TAGS_E_NOT_RUN;
    int status = 0, kstatus = 0;
};

// Copies the status pair that the server keeps for this handle. Without a server slot the job's
// zeros stay.
void take_status(const qx_tags_session& s, unsigned char handle, fetch_job& j)
{
    const qx512_cstruct* slot = getserver(s.server);
    if (!slot) return;
    j.status = slot->handles[handle].status;
    j.kstatus = slot->handles[handle].kstatus;
}

// Books a job's end. A fetch reports success as 1, which becomes 0 here, so later code can test
// for any non-zero code as a failure. Bytes count only for jobs that succeeded.
void finish(qx_tags_session& s, unsigned char handle, fetch_job& j, int rc)
{
    j.code = rc == 1 ? 0 : rc;
    take_status(s, handle, j);
    if (j.code == 0) s.stats.bytes += j.count;
    else ++s.stats.failed_jobs;
}

// Jobs started on every handle wait in the segment, so the server finds
// the next job at once and jobs for different PLCs run side by side. The
// looks back off from 100 us to 2 ms, so that a long serial job costs
// few of them while a TCP job's end is seen within a tenth of its time.
void run_side_by_side(qx_tags_session& s, std::vector<fetch_job>& jobs, size_t nh)
{
    using clock = std::chrono::steady_clock;
    // The client's own time-out answers -40; this is only the last guard.
    const auto guard = std::chrono::seconds(s.timeout_s + 10);
    // Index into jobs of the fetch each handle is running, or -1 while the handle is idle.
    std::vector<long> running(nh, -1);
    std::vector<clock::time_point> since(nh);
    std::vector<bool> lost(nh, false);
    size_t next = 0, done = 0;
    unsigned pause_us = 100;
    while (done < jobs.size()) {
        // Stays false only when every handle is lost. A busy handle counts as usable, so the loop
        // goes on until its job has ended.
        bool usable = false;
        for (size_t h = 0; h < nh; ++h) {
            if (lost[h]) continue;
            usable = true;
            if (running[h] >= 0 || next >= jobs.size()) continue;
            fetch_job& j = jobs[next];
            ++s.stats.jobs;
            int rc = qx7m_fetch_strt(s.server, s.handles[h], j.dest, static_cast<char>(j.block_typ),
                                     static_cast<unsigned short>(j.db), j.start, j.count,
                                     static_cast<unsigned char>(j.cpu), s.timeout_s);
            // A job that could not be started is finished at once and not tried again; the handle
            // stays idle and takes another job on the next round.
            if (rc != 0) {
                finish(s, s.handles[h], j, rc);
                ++done;
            } else {
                running[h] = static_cast<long>(next);
                since[h] = clock::now();
            }
            ++next;
        }
        // A handle is marked lost only when its job is finished, so nothing is running here. The
        // jobs not yet started get -99 and the loop ends, as no handle is left to take them.
        if (!usable) {
            for (; next < jobs.size(); ++next, ++done) jobs[next].code = -99;
            break;
        }
        bool moved = false;
        for (size_t h = 0; h < nh; ++h) {
            if (running[h] < 0) continue;
            fetch_job& j = jobs[static_cast<size_t>(running[h])];
            unsigned char kind = 0;
            int rc = qx7m_control(s.server, s.handles[h], &kind);
            // 0 means still running. With a time-out of 5 s the guard gives up after 15 s, and the
            // job then ends with -99.
            if (rc == 0 && clock::now() - since[h] < guard) continue;
            if (rc == 0) rc = -99;
            // A fetch that timed out goes on in its block and would copy its
            // late data at a later look: its handle is closed, not reused.
            if (rc == -99 || rc == -40) lost[h] = true;
            // The status is read from the handle's slot, so this comes before the handle is
            // closed.
            finish(s, s.handles[h], j, rc);
            if (lost[h]) qx7m_close_task(s.server, s.handles[h], 1);
            running[h] = -1;
            ++done;
            moved = true;
        }
        // Any finished job resets the pause, because its handle can take the next job at once.
        // Otherwise the pauses run 100, 200, 400, 800, 1600 and then 2000 us.
        if (moved) {
            pause_us = 100;
        } else {
            usleep(pause_us);
            pause_us = std::min(pause_us * 2, 2000u);
        }
    }
    // Closed handles leave the session's pool.
    std::vector<unsigned char> kept;
    // Handles from nh on took no part in this run and have no entry in lost, so the index test
    // must come first.
    for (size_t h = 0; h < s.handles.size(); ++h)
        if (h >= nh || !lost[h]) kept.push_back(s.handles[h]);
    s.handles = kept;
}

// Runs all jobs and leaves each outcome in its code, also when no handle can be had. With 10 jobs
// and max_handles 4 it asks for 4 handles; if only 2 can be opened, the jobs share those 2.
void run_fetches(qx_tags_session& s, std::vector<fetch_job>& jobs)
{
    if (jobs.empty()) return;
    int want = static_cast<int>(std::min<size_t>(static_cast<size_t>(s.max_handles), jobs.size()));
    int rc = ensure_handles(s, want);
    if (rc != 0) {
        for (auto& j : jobs) j.code = rc;
        return;
    }
    size_t nh = std::min(s.handles.size(), static_cast<size_t>(want));
    run_side_by_side(s, jobs, nh);
}

// Sets everything but the value, so a value decoded just before stays in the result.
void set_result(qx_tag_result& r, int code, const std::string& message, int status = 0, int kstatus = 0)
{
    r.code = code;
    r.status = status;
    r.kstatus = kstatus;
    put_message(r.message, sizeof r.message, message);
}

// Checks the fields of a tag that comes from the caller, before they are used as index or offset:
// cpu selects one of 16 links. The end of the tag may reach 65534, so 4 bytes at 65530 pass and 4
// bytes at 65531 do not. The bit number matters for BOOL alone.
bool valid_tag(const qx_tag& t)
{
    return t.cpu >= 0 && t.cpu <= 15 && t.size > 0 && t.byte >= 0 && t.byte + t.size <= 65534 &&
           qx_tag_value_kind(t.type) != 0 && (t.block_typ == 'D' || t.block_typ == 'X') && t.db >= 0 &&
           t.db <= 65535 && (t.type != QX_TAG_BOOL || (t.bit >= 0 && t.bit <= 7));
}

// Sorts out tags that cannot be read, plans merged ranges for the rest, fetches them and decodes
// each tag from its range's buffer. Returns 0 when every tag has a value, the code of
// session_links when that fails, and otherwise the number of tags without a value.
int read_many(qx_tags_session& s, const qx_tag* tags, size_t n, qx_tag_result* results)
{
    s.stats = qx_tags_stats{};
    // Every result is reset before the work starts, so the out-of-memory path in qx_tags_read_many
    // can free all values. The reset overwrites without freeing, so values of an earlier read must
    // be released before the array is used again.
    for (size_t i = 0; i < n; ++i) {
        results[i] = qx_tag_result{};
        set_result(results[i], QX_TAGS_E_NOT_RUN, "");
    }
    qx_tags_link links[16];
    int rc = session_links(s, links);
    if (rc != 0) {
        for (size_t i = 0; i < n; ++i) set_result(results[i], rc, job_text(s, rc, 0, 0));
        return rc;
    }
    // The plan numbers tags by their place in valid; index leads from there back to the caller's
    // array. If tag 0 is refused, valid[0] belongs to results[1].
    std::vector<qx_tag> valid;
    std::vector<size_t> index;
    int refused = 0;
    for (size_t i = 0; i < n; ++i) {
        std::string why;
        // Must come before link_reaches, since tags[i].cpu is the index into links.
        if (!valid_tag(tags[i])) {
            set_result(results[i], QX_TAGS_E_ARG, std::string(tags[i].name) + ": no valid tag");
            ++refused;
        } else if (!link_reaches(tags[i], links[tags[i].cpu], false, why)) {
            set_result(results[i], QX_TAGS_E_LIMIT, why);
            ++refused;
        } else {
            valid.push_back(tags[i]);
            index.push_back(i);
        }
    }
    int gaps[16];
    // A gap of 0 or more set by the user holds for all links; a negative one leaves the choice to
    // the kind of each link.
    for (int cpu = 0; cpu < 16; ++cpu) gaps[cpu] = s.gap >= 0 ? s.gap : link_merge_gap(links[cpu].kind);
    std::vector<plan_range> plan = plan_reads(valid.data(), valid.size(), links, gaps, s.merge);
    std::vector<std::vector<uint8_t>> buffers(plan.size());
    std::vector<fetch_job> jobs;
    std::vector<size_t> first_job(plan.size());
    // Each range gets one buffer, and its jobs write to their own offsets in it. The jobs hold raw
    // pointers, so the buffers must not be resized from here on. The jobs of range r lie one after
    // the other from first_job[r].
    for (size_t r = 0; r < plan.size(); ++r) {
        buffers[r].assign(static_cast<size_t>(plan[r].end - plan[r].start), 0);
        first_job[r] = jobs.size();
        for (const auto& pj : plan[r].jobs)
            jobs.push_back({plan[r].cpu, plan[r].block_typ, plan[r].db, pj.start, pj.count,
                            buffers[r].data() + (pj.start - plan[r].start)});
    }
    run_fetches(s, jobs);
    int failed = 0;
    for (size_t r = 0; r < plan.size(); ++r) {
        const plan_range& range = plan[r];
        for (size_t vi : range.tags) {
            const qx_tag& t = valid[vi];
            qx_tag_result& res = results[index[vi]];
            int ts = 0, te = 0;
            tag_span(t, links[t.cpu], ts, te);
            const fetch_job* bad = nullptr;
            // Looks for a failed job that overlaps the tag's span, so a failure costs only the
            // tags it touches. Both ends are exclusive: for a span of 10 to 14, a failed job over
            // 0 to 10 does no harm, while one over 10 to 20 does.
            for (size_t j = first_job[r]; j < first_job[r] + range.jobs.size(); ++j) {
                const fetch_job& job = jobs[j];
                if (job.code != 0 && job.start < te && job.start + job.count > ts) {
                    bad = &job;
                    break;
                }
            }
            if (bad) {
                set_result(res, bad->code, job_text(s, bad->code, bad->status, bad->kstatus), bad->status,
                           bad->kstatus);
                ++failed;
                continue;
            }
            std::string why;
            // The buffer begins at the range's start: a tag at byte 14 in a range from 10 is found
            // at offset 4. The size passed on is what is left of the range, not the tag's own
            // size.
            const uint8_t* at = buffers[r].data() + (t.byte - range.start);
            int drc = decode_value(t, at, static_cast<size_t>(range.end - t.byte), res.value, why);
            set_result(res, drc, drc ? std::string(t.name) + ": " + why : "");
            if (drc) ++failed;
        }
    }
    return failed + refused;
}

// Fetches or writes bytes [start, start + count) in jobs the link takes,
// one after the other on the first handle. 0 or the first failure.
int move_bytes(qx_tags_session& s, const qx_tag& t, const qx_tags_link& link, bool write, int start, int count,
               uint8_t* data, qx_tag_result& res)
{
    // Rounding down to an even count, say 221 to 220, keeps every further job on the same word
    // boundary as the first.
    int step = link.word_moving ? link.max_count & ~1 : link.max_count;
    // The caller must have had success from ensure_handles, or there is no first handle.
    unsigned char h = s.handles[0];
    for (int off = 0; off < count; off += step) {
        int n = std::min(step, count - off);
        ++s.stats.jobs;
        int rc = write ? qx7m_write(s.server, h, data + off, static_cast<char>(t.block_typ),
                                    static_cast<unsigned short>(t.db), start + off, n,
                                    static_cast<unsigned char>(t.cpu), s.timeout_s)
                       : qx7m_fetch(s.server, h, data + off, static_cast<char>(t.block_typ),
                                    static_cast<unsigned short>(t.db), start + off, n,
                                    static_cast<unsigned char>(t.cpu), s.timeout_s);
        // The client answers 1 for a finished fetch and 2 for a finished write. The first other
        // answer ends the loop; jobs before it have already been carried out.
        if (rc != (write ? 2 : 1)) {
            const qx512_cstruct* slot = getserver(s.server);
            int st = slot ? slot->handles[h].status : 0, ks = slot ? slot->handles[h].kstatus : 0;
            ++s.stats.failed_jobs;
            set_result(res, rc, job_text(s, rc, st, ks), st, ks);
            return rc;
        }
        s.stats.bytes += n;
    }
    return 0;
}

// Tests tag, value and link in turn, and only then opens a handle and moves bytes. The statistics
// cover the fetch as well as the write when both are needed.
int write_one(qx_tags_session& s, const qx_tag& t, const qx_tag_value& v, qx_tag_result& res)
{
    s.stats = qx_tags_stats{};
    res = qx_tag_result{};
    if (!valid_tag(t)) return set_result(res, QX_TAGS_E_ARG, std::string(t.name) + ": no valid tag"), QX_TAGS_E_ARG;
    std::string why;
    {
        // Refuse a bad value before any job.
        std::vector<uint8_t> scratch(static_cast<size_t>(t.size) + 1, 0);
        // This encoding only tests the value; its bytes are thrown away.
        int rc = encode_value(t, v, scratch.data(), scratch.size(), why);
        if (rc) return set_result(res, rc, std::string(t.name) + ": " + why), rc;
    }
    qx_tags_link links[16];
    int rc = session_links(s, links);
    if (rc != 0) return set_result(res, rc, job_text(s, rc, 0, 0)), rc;
    const qx_tags_link& link = links[t.cpu];
    if (!link_reaches(t, link, true, why)) return set_result(res, QX_TAGS_E_LIMIT, why), QX_TAGS_E_LIMIT;
    int start = 0, end = 0;
    tag_span(t, link, start, end);
    // A bit, or bytes that are not whole words on a word link, travel in
    // the unit the link moves: fetch it, change the value's bits, write it.
    bool modify = t.type == QX_TAG_BOOL || start != t.byte || end != t.byte + t.size;
    rc = ensure_handles(s, 1);
    if (rc != 0) return set_result(res, rc, job_text(s, rc, 0, 0)), rc;
    std::vector<uint8_t> data(static_cast<size_t>(end - start), 0);
    // The bytes around the value must come from the PLC, or the write below would put zeros over
    // them.
    if (modify && (rc = move_bytes(s, t, link, false, start, end - start, data.data(), res)) != 0) return rc;
    // Encodes over the fetched bytes at the tag's place in the span: for a tag at byte 5 in a span
    // from 4, that is data + 1.
    rc = encode_value(t, v, data.data() + (t.byte - start), data.size() - static_cast<size_t>(t.byte - start), why);
    if (rc) return set_result(res, rc, std::string(t.name) + ": " + why), rc;
    if ((rc = move_bytes(s, t, link, true, start, end - start, data.data(), res)) != 0) return rc;
    set_result(res, 0, "");
    return 0;
}

}  // namespace

}  // namespace tags

using namespace tags;

extern "C" {

// NULL arrays are accepted only with n = 0. Running out of memory is turned into a code here,
// because no exception may reach a C caller.
int qx_tags_read_many(qx_tags_session* s, const qx_tag* tags, size_t n, qx_tag_result* results)
{
    if (!s || (n && (!tags || !results))) return QX_TAGS_E_ARG;
    try {
        return read_many(*s, tags, n, results);
    } catch (const std::bad_alloc&) {
        // Values already decoded are dropped too, so after this code no result holds a value.
        for (size_t i = 0; i < n; ++i) {
            free_value(results[i].value);
            set_result(results[i], QX_TAGS_E_MEMORY, "out of memory");
        }
        return QX_TAGS_E_MEMORY;
    }
}

// Returns the tag's own code, since qx_tags_read_many may return a count of failed tags instead.
int qx_tags_read(qx_tags_session* s, const qx_tag* tag, qx_tag_result* result)
{
    if (!s || !tag || !result) return QX_TAGS_E_ARG;
    qx_tags_read_many(s, tag, 1, result);
    return result->code;
}

// The result may be NULL; the outcome then goes to a local one and the caller has just the return
// code.
int qx_tags_write(qx_tags_session* s, const qx_tag* tag, const qx_tag_value* value, qx_tag_result* result)
{
    qx_tag_result own;
    qx_tag_result& res = result ? *result : own;
    if (!s || !tag || !value) return res = qx_tag_result{}, set_result(res, QX_TAGS_E_ARG, "no session, tag or value"), QX_TAGS_E_ARG;
    try {
        return write_one(*s, *tag, *value, res);
    } catch (const std::bad_alloc&) {
        return set_result(res, QX_TAGS_E_MEMORY, "out of memory"), QX_TAGS_E_MEMORY;
    }
}

// Parses the text by the tag's type and writes the value with write_one. A text that does not
// parse starts no job, and the statistics are cleared here so that they show none.
int qx_tags_write_text(qx_tags_session* s, const qx_tag* tag, const char* text, qx_tag_result* result)
{
    qx_tag_result own;
    qx_tag_result& res = result ? *result : own;
    res = qx_tag_result{};
    if (!s || !tag || !text) return set_result(res, QX_TAGS_E_ARG, "no session, tag or text"), QX_TAGS_E_ARG;
    s->stats = qx_tags_stats{};
    try {
        qx_tag_value v{};
        std::string why;
        int rc = parse_value(*tag, text, v, why);
        if (rc) {
            set_result(res, rc, std::string(tag->name) + ": " + why + " (" + qx_tag_type_name(tag->type) + ")");
            return rc;
        }
        rc = write_one(*s, *tag, v, res);
        // The parsed value belongs to this function and is freed whether or not the write
        // succeeded.
        free_value(v);
        return rc;
    } catch (const std::bad_alloc&) {
        return set_result(res, QX_TAGS_E_MEMORY, "out of memory"), QX_TAGS_E_MEMORY;
    }
}

}  // extern "C"
