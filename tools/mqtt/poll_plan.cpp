/*
 * Sorts indexes of the tags rather than the tags, then walks them once, growing the last range or
 * opening a new one. The sort key puts server, CPU, block and interval before the byte, so each
 * tag needs comparing with the last range only.
 */
#include "poll_plan.h"

#include <algorithm>
#include <tuple>

std::vector<poll_range> plan_polls(const std::vector<bridge_tag>& tags)
{
    std::vector<int> order(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) order[i] = static_cast<int>(i);
    auto key = [&](int i) {
        const bridge_tag& t = tags[i];
        return std::make_tuple(t.server, t.cpu, t.addr.db, t.interval_ms, t.addr.byte);
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    std::vector<poll_range> out;
    for (int i : order) {
        const bridge_tag& t = tags[i];
        int lo = t.addr.byte & ~1;
        // Rounds the end up to an even byte: byte 5 with width 2 gives lo 4 and hi 8.
        int hi = (t.addr.byte + t.addr.width + 1) & ~1;
        if (!out.empty()) {
            poll_range& r = out.back();
            bool same = r.server == t.server && r.cpu == t.cpu && r.db == t.addr.db &&
                        r.interval_ms == t.interval_ms;
            int end = r.start + r.count;
            // max keeps the end when a tag lies wholly inside the range.
            if (same && lo <= end + plan_max_gap && std::max(hi, end) - r.start <= plan_max_bytes) {
                r.count = std::max(hi, end) - r.start;
                r.tags.push_back(i);
                continue;
            }
        }
        poll_range r;
        r.server = t.server;
        r.cpu = t.cpu;
        r.db = t.addr.db;
        r.start = lo;
        r.count = hi - lo;
        r.interval_ms = t.interval_ms;
        r.tags.push_back(i);
        out.push_back(r);
    }
    return out;
}
