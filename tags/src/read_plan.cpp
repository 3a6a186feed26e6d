/*
 * Turns a list of tags into byte ranges and the jobs that read them. plan_reads sorts the tags by
 * place, takes each one's bytes from tag_span, joins neighbours where the gap and job size allow,
 * and has cut_jobs split each range. link_reaches judges a single tag from the same span;
 * plan_reads does not repeat that check and relies on it having passed.
 */
#include "read_plan.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace tags {

void tag_span(const qx_tag& t, const qx_tags_link& link, int& start, int& end)
{
    start = t.byte;
    end = t.byte + (t.type == QX_TAG_BOOL ? 1 : t.size);
    if (link.word_moving) {
        start &= ~1;
        // Byte 5 with size 2 ends at 7 and is widened to 4..8, the end being exclusive.
        end = (end + 1) & ~1;
    }
}

bool link_reaches(const qx_tag& t, const qx_tags_link& link, bool write, std::string& why)
{
    // An unknown server decides itself.
    if (link.kind == QX_LINK_UNKNOWN) return true;
    if (t.db > link.max_db) {
        why = std::string(t.name) + ": DB " + std::to_string(t.db) + " above " + std::to_string(link.max_db) +
              ", the highest of " + link.name;
        return false;
    }
    int s = 0, e = 0;
    tag_span(t, link, s, e);
    // A read may start below the tag; a write starts at its own bytes.
    int last = write ? link.max_start : link.max_start + link.max_count;
    if ((write && s > link.max_start) || (!write && e > last) || e > link.max_end) {
        why = std::string(t.name) + ": bytes up to " + std::to_string(e - 1) + " beyond what " + link.name +
              " can " + (write ? "write" : "read") + " (jobs start at 0.." + std::to_string(link.max_start) +
              " with up to " + std::to_string(link.max_count) + " bytes)";
        return false;
    }
    return true;
}

namespace {

void cut_jobs(plan_range& r, const qx_tags_link& link)
{
    int step = link.max_count;
    // Rounding down keeps each cut on a word boundary.
    if (link.word_moving) step &= ~1;
    for (int s = r.start; s < r.end; s += step) r.jobs.push_back({s, std::min(step, r.end - s)});
}

}  // namespace

std::vector<plan_range> plan_reads(const qx_tag* tags, size_t n, const qx_tags_link* links_by_cpu,
                                   const int* gap_by_cpu, bool merge)
{
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    auto key = [&](size_t i) {
        const qx_tag& t = tags[i];
        // The index comes last so that tags at the same address keep the caller's order.
        return std::make_tuple(t.cpu, t.block_typ, t.db, t.byte, i);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    std::vector<plan_range> ranges;
    for (size_t i : order) {
        const qx_tag& t = tags[i];
        const qx_tags_link& link = links_by_cpu[t.cpu & 15];
        int s = 0, e = 0;
        tag_span(t, link, s, e);
        if (merge && !ranges.empty()) {
            plan_range& r = ranges.back();
            bool same_block = r.cpu == t.cpu && r.block_typ == t.block_typ && r.db == t.db;
            // A tag may lie inside the range: 4..6 within 0..20 must not pull the end back to 6.
            int new_end = std::max(r.end, e);
            // With the end at 20 and a gap of 16, a tag at 36 joins and one at 37 opens a new
            // range. Overlapping tags join too. The length test keeps a merged range within the
            // link's byte count for one job.
            if (same_block && s <= r.end + gap_by_cpu[t.cpu & 15] && new_end - r.start <= link.max_count) {
                r.end = new_end;
                r.tags.push_back(i);
                continue;
            }
        }
        ranges.push_back({t.cpu, t.block_typ, t.db, s, e, {i}, {}});
    }
    for (auto& r : ranges) {
        const qx_tags_link& link = links_by_cpu[r.cpu & 15];
        // A range that starts beyond the link's highest start is read from
        // there (link_reaches has made sure its end is in reach).
        if (link.kind != QX_LINK_UNKNOWN && r.start > link.max_start) r.start = link.max_start;
        cut_jobs(r, link);
    }
    return ranges;
}

}  // namespace tags
