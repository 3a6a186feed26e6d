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
        end = (end + 1) & ~1;
    }
}

namespace {

void cut_jobs(plan_range& r, const qx_tags_link& link)
{
    int step = link.max_count;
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
            int new_end = std::max(r.end, e);
            if (same_block && s <= r.end + gap_by_cpu[t.cpu & 15] && new_end - r.start <= link.max_count) {
                r.end = new_end;
                r.tags.push_back(i);
                continue;
            }
        }
        ranges.push_back({t.cpu, t.block_typ, t.db, s, e, {i}, {}});
    }
    for (auto& r : ranges) cut_jobs(r, links_by_cpu[r.cpu & 15]);
    return ranges;
}

}  // namespace tags
