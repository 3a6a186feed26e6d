#include "bridge.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "bridge_log.h"
#include "payload.h"
#include "result_codes.h"

int64_t wall_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// One wildcard subscription per depth of tag names: prefix/+/set,
// prefix/+/+/set, ... so that a /set to any tag arrives, writable or not.
std::vector<std::string> set_subscriptions(const bridge_config& cfg, const std::vector<bridge_tag>& tags)
{
    std::set<int> depths;
    for (const auto& t : tags) depths.insert(1 + static_cast<int>(std::count(t.name.begin(), t.name.end(), '/')));
    std::vector<std::string> subs;
    for (int d : depths) {
        std::string s = cfg.prefix;
        for (int i = 0; i < d; ++i) s += "/+";
        subs.push_back(s + "/set");
    }
    return subs;
}

long release_time(const std::vector<bridge_tag>& tags)
{
    // Long enough that the slowest poll keeps the job block; a bridge that
    // is killed leaves its block to the server's release time-out.
    long longest = 0;
    for (const auto& t : tags) longest = std::max<long>(longest, t.interval_ms / 1000 + 1);
    return std::max<long>(60, 3 * longest);
}

}  // namespace

bridge::bridge(const bridge_config& cfg, std::vector<bridge_tag> tags, std::string password)
    : cfg_(cfg), tags_(std::move(tags)), broker_(cfg, std::move(password))
{
    state_.resize(tags_.size());
    for (size_t i = 0; i < tags_.size(); ++i) {
        state_[i].rule = {tags_[i].deadband, tags_[i].deadband_percent,
                          int64_t{tags_[i].max_interval_s} * 1000};
        set_topics_[cfg_.prefix + "/" + tags_[i].name + "/set"] = static_cast<int>(i);
    }
    for (const auto& r : plan_polls(tags_)) ranges_.push_back({r, 0});
    long release = release_time(tags_);
    for (const auto& s : cfg_.servers) servers_.push_back(std::make_unique<gateway_link>(s, release));
}

gateway_link* bridge::server(int number)
{
    for (auto& s : servers_)
        if (s->number() == number) return s.get();
    return nullptr;
}

int bridge::run(const std::atomic<bool>& stop)
{
    std::string error;
    if (!broker_.start(set_subscriptions(cfg_, tags_), error)) {
        bridge_log("cannot start the broker connection: %s", error.c_str());
        return 1;
    }
    bridge_log("%zu tags in %zu jobs per round, topics under %s", tags_.size(), ranges_.size(),
               cfg_.prefix.c_str());
    while (!stop.load()) {
        int64_t now = steady_ms();
        for (auto& s : servers_) s->attach(now);
        poll_due(now);
        if (now >= next_links_ms_) {
            publish_links(false);
            next_links_ms_ = now + 500;
        }
        uint64_t g = broker_.generation();
        if (g != generation_) {
            generation_ = g;
            republish_all();
        }
        flush_pending();
        int wait = static_cast<int>(std::clamp<int64_t>(next_due() - steady_ms(), 0, 50));
        for (const auto& m : broker_.take_messages(wait)) handle_set(m, wall_ms());
    }
    broker_.stop();
    bridge_log("stopped");
    return 0;
}

int64_t bridge::next_due() const
{
    int64_t next = next_links_ms_;
    for (const auto& r : ranges_) next = std::min(next, r.due_ms);
    return next;
}

void bridge::poll_due(int64_t now)
{
    std::vector<uint8_t> buf;
    for (auto& rs : ranges_) {
        if (rs.due_ms > now) continue;
        const poll_range& r = rs.range;
        // Due times move on by the interval, not from the end of the read,
        // so a slow job does not make the period drift; a late round skips.
        rs.due_ms += r.interval_ms;
        if (rs.due_ms <= now) rs.due_ms = now + r.interval_ms;
        gateway_link* s = server(r.server);
        buf.assign(static_cast<size_t>(r.count), 0);
        int rc = s ? s->fetch(r.cpu, r.db, r.start, r.count, buf.data()) : RET_BAD_SERVER;
        int64_t ts = wall_ms();
        for (int i : r.tags) {
            tag_reading reading;
            reading.good = rc == RET_FETCH_DONE;
            if (reading.good)
                reading.value = decode_tag(tags_[i].addr, buf.data() + (tags_[i].addr.byte - r.start));
            else
                reading.code = rc;
            take_reading(i, reading, ts);
        }
    }
}

void bridge::take_reading(int tag, const tag_reading& r, int64_t ts)
{
    tag_state& st = state_[tag];
    st.latest = r;
    st.latest_ms = ts;
    st.have_reading = true;
    if (should_publish(st.rule, st.memory, r, steady_ms())) st.pending = true;
}

void bridge::flush_pending()
{
    if (!broker_.connected()) return;
    for (size_t i = 0; i < tags_.size(); ++i) {
        tag_state& st = state_[i];
        if (!st.pending) continue;
        const tag_reading& r = st.latest;
        std::string text = r.good ? "" : result_text(r.code);
        std::string payload = value_payload(cfg_.payload, r.good, r.value, r.good ? 0 : r.code, text,
                                            st.latest_ms);
        if (!broker_.publish(cfg_.prefix + "/" + tags_[i].name, payload, true)) return;
        st.pending = false;
    }
    for (auto& [topic, pending] : link_pending_) {
        if (!pending) continue;
        if (!broker_.publish(topic, link_topics_[topic], true)) return;
        pending = false;
    }
}

void bridge::republish_all()
{
    for (auto& st : state_)
        if (st.have_reading) st.pending = true;
    for (auto& [topic, pending] : link_pending_) pending = true;
}

void bridge::publish_links(bool all)
{
    auto note = [&](const std::string& topic, const std::string& payload) {
        auto it = link_topics_.find(topic);
        if (!all && it != link_topics_.end() && it->second == payload) return;
        link_topics_[topic] = payload;
        link_pending_[topic] = true;
    };
    for (auto& s : servers_) {
        std::string base = cfg_.prefix + "/link/" + std::to_string(s->number());
        note(base, s->attached() ? "running" : "stopped");
        for (const auto& l : s->links()) note(base + "/cpu" + std::to_string(l.cpu), l.up ? "up" : "down");
    }
}

void bridge::handle_set(const inbound_message& m, int64_t now)
{
    auto it = set_topics_.find(m.topic);
    if (it == set_topics_.end()) return;  // no such tag: nothing to answer to
    const bridge_tag& t = tags_[it->second];
    std::string result_topic = cfg_.prefix + "/" + t.name + "/result";
    auto answer = [&](int code, const std::string& text) {
        broker_.publish(result_topic, result_payload(code, text), false);
    };
    if (!dedup_.first_time(m.mid, m.topic, m.payload, now)) return;  // the broker's redelivery
    if (m.retained) {
        // A retained /set would be written again on every reconnect.
        answer(set_retained, "retained write ignored");
        return;
    }
    if (!t.writable) {
        answer(set_not_writable, "tag not writable");
        return;
    }
    // The inbox keeps max_payload + 1 bytes: enough to see that a longer
    // payload is too long, which the parse checks before it reads.
    set_request req = parse_set_payload(m.payload.data(), m.full_length,
                                        static_cast<size_t>(cfg_.max_payload), t.addr);
    if (!req.ok) {
        answer(req.code, req.error);
        return;
    }
    std::string text;
    int rc = write_tag(t, req.value, text);
    answer(rc, text);
    if (rc == set_written) {
        // Read it back at once, so the new value is published without waiting for the interval.
        for (auto& rs : ranges_)
            if (std::find(rs.range.tags.begin(), rs.range.tags.end(), it->second) != rs.range.tags.end())
                rs.due_ms = 0;
    }
}

int bridge::write_tag(const bridge_tag& t, const tag_value& v, std::string& text)
{
    gateway_link* s = server(t.server);
    if (!s) return RET_BAD_SERVER;
    // Whole words: S5 links move nothing smaller, and a BOOL changes one bit
    // of its byte. The bytes around the value are read first and written
    // back unchanged (another writer of them in that instant can be lost).
    int lo = t.addr.byte & ~1;
    int hi = (t.addr.byte + t.addr.width + 1) & ~1;
    uint8_t buf[16] = {};
    bool whole = lo == t.addr.byte && hi == t.addr.byte + t.addr.width &&
                 tag_value_kind(t.addr) != value_kind::boolean;
    int rc = whole ? RET_FETCH_DONE : s->fetch(t.cpu, t.addr.db, lo, hi - lo, buf);
    if (rc != RET_FETCH_DONE) {
        text = result_text(rc);
        return rc;
    }
    std::string why;
    if (!encode_tag(t.addr, v, buf + (t.addr.byte - lo), why)) {
        text = why;
        return set_wrong_value;
    }
    rc = s->write(t.cpu, t.addr.db, lo, hi - lo, buf);
    text = rc == RET_WRITE_DONE ? "" : result_text(rc);
    bridge_log("write %s = %s: %d", t.name.c_str(), value_text(v).c_str(), rc);
    return rc;
}
