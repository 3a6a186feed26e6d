/*
 * Polls tags in groups, keeps the latest reading of each and sends what is pending through one
 * broker link. A round of run polls the due groups, notes the link states, flushes pending values
 * and then takes /set messages, with a wait of at most 50 ms. Polling and sending meet only in the
 * pending flags, so while the broker is away a newer reading replaces the waiting one. Groups and
 * set topics refer to tags by their index in tags_, which state_ shares, so neither vector may be
 * reordered after the constructor.
 */
#include "bridge.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "bridge_log.h"
#include "payload.h"
#include "result_codes.h"
#include "service_notify.h"

int64_t wall_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Setting the system time does not move this clock, so due times stay right.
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
    // A name's depth is its slashes plus one: "hall/temp" has depth 2 and gives prefix/+/+/set.
    // The set keeps each depth once, so no filter is subscribed twice.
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
    // A 30000 ms interval counts as 31 s and gives 93 s; a 5000 ms one counts as 6 s, and its 18 s
    // are raised to the minimum of 60.
    for (const auto& t : tags) longest = std::max<long>(longest, t.interval_ms / 1000 + 1);
    return std::max<long>(60, 3 * longest);
}

}  // namespace

// Keeps cfg by reference, so the caller's object must outlive the bridge.
bridge::bridge(const bridge_config& cfg, std::vector<bridge_tag> tags, std::string password)
    : cfg_(cfg), tags_(std::move(tags)), broker_(cfg, std::move(password))
{
    state_.resize(tags_.size());
    for (size_t i = 0; i < tags_.size(); ++i) {
        state_[i].rule = {tags_[i].deadband, tags_[i].deadband_percent,
                          int64_t{tags_[i].max_interval_s} * 1000};
        set_topics_[cfg_.prefix + "/" + tags_[i].name + "/set"] = static_cast<int>(i);
    }
    for (size_t i = 0; i < tags_.size(); ++i) {
        const bridge_tag& t = tags_[i];
        auto g = std::find_if(groups_.begin(), groups_.end(), [&](const poll_group& p) {
            return p.server == t.server && p.interval_ms == t.interval_ms;
        });
        // A new group starts with due time 0 and so is read in the first round. Its tags and qtags
        // grow together: entry k of both is the same tag.
        if (g == groups_.end()) g = groups_.insert(groups_.end(), poll_group{t.server, t.interval_ms, {}, {}, 0});
        g->tags.push_back(static_cast<int>(i));
        g->qtags.push_back(t.tag);
    }
    long release = release_time(tags_);
    for (const auto& s : cfg_.servers) servers_.push_back(std::make_unique<gateway_link>(s, release));
}

// Null means that no configured server has this number; both callers turn that into
// RET_BAD_SERVER.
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
    bridge_log("%zu tags in %zu groups, topics under %s", tags_.size(), groups_.size(),
               cfg_.prefix.c_str());
    // Serving from here on, also while the broker is down: it reconnects.
    service_notify("READY=1");
    while (!stop.load()) {
        int64_t now = steady_ms();
        for (auto& s : servers_) s->attach(now);
        poll_due(now);
        if (now >= next_links_ms_) {
            publish_links(false);
            next_links_ms_ = now + 500;
        }
        uint64_t g = broker_.generation();
        // Must come before flush_pending, so that after a change of generation everything known
        // goes out again in the same round.
        if (g != generation_) {
            generation_ = g;
            republish_all();
        }
        flush_pending();
        // A group due in 200 ms gives a wait of 50, an overdue one 0. The cap lets stop and
        // pending values be looked at again soon, even with long intervals.
        int wait = static_cast<int>(std::clamp<int64_t>(next_due() - steady_ms(), 0, 50));
        for (const auto& m : broker_.take_messages(wait)) handle_set(m, wall_ms());
    }
    service_notify("STOPPING=1");
    broker_.stop();
    bridge_log("stopped; %llu values published", static_cast<unsigned long long>(values_published_));
    return 0;
}

int64_t bridge::next_due() const
{
    int64_t next = next_links_ms_;
    for (const auto& g : groups_) next = std::min(next, g.due_ms);
    return next;
}

void bridge::poll_due(int64_t now)
{
    for (auto& g : groups_) {
        if (g.due_ms > now) continue;
        // Due times move on by the interval, not from the end of the read,
        // so a slow job does not make the period drift; a late round skips.
        g.due_ms += g.interval_ms;
        // With an interval of 1000 and a due time of 5000, a round at 5040 sets 6000; a round at
        // 7500 finds 6000 already past and sets 8500. A due time of 0 after a write also ends up
        // here, so the period restarts from the read-back.
        if (g.due_ms <= now) g.due_ms = now + g.interval_ms;
        gateway_link* s = server(g.server);
        std::vector<qx_tag_result> results(g.qtags.size());
        // An unknown server fills in an error code for each tag, so the fault goes through
        // take_reading like any other reading.
        if (s)
            s->read_many(g.qtags.data(), g.qtags.size(), results.data());
        else
            for (auto& r : results) r.code = RET_BAD_SERVER;
        // One time stamp for the whole group, taken after the read.
        int64_t ts = wall_ms();
        for (size_t k = 0; k < results.size(); ++k) {
            int i = g.tags[k];
            tag_reading reading;
            if (results[k].code == 0) {
                reading = reading_of(tags_[i].tag, results[k].value);
            } else {
                reading.code = results[k].code;
                reading.text = results[k].message;
            }
            take_reading(i, reading, ts);
        }
        // Freed only after the loop, because the readings are made from these results.
        qx_tag_results_free(results.data(), results.size());
    }
}

void bridge::take_reading(int tag, const tag_reading& r, int64_t ts)
{
    tag_state& st = state_[tag];
    st.latest = r;
    st.latest_ms = ts;
    st.have_reading = true;
    // Sets pending but never clears it: a value still waiting goes out even if the next reading
    // alone would not be published, and then with that newer reading.
    if (should_publish(st.rule, st.memory, r, steady_ms())) st.pending = true;
}

void bridge::flush_pending()
{
    if (!broker_.connected()) return;
    for (size_t i = 0; i < tags_.size(); ++i) {
        tag_state& st = state_[i];
        if (!st.pending) continue;
        const tag_reading& r = st.latest;
        std::string payload = value_payload(cfg_.payload, tags_[i].tag, r, r.text, st.latest_ms);
        // The flag is cleared only after the broker link has accepted the value. A refusal ends
        // the flush, and what is left keeps its flag for the next round.
        if (!broker_.publish(cfg_.prefix + "/" + tags_[i].name, payload, true)) return;
        st.pending = false;
        ++values_published_;
    }
    for (auto& [topic, pending] : link_pending_) {
        if (!pending) continue;
        if (!broker_.publish(topic, link_topics_[topic], true)) return;
        pending = false;
    }
}

void bridge::republish_all()
{
    // Tags not read yet are left out, as they have no value to send.
    for (auto& st : state_)
        if (st.have_reading) st.pending = true;
    for (auto& [topic, pending] : link_pending_) pending = true;
}

void bridge::publish_links(bool all)
{
    // Compares with the last payload noted, sent or not. A link that goes down and up between two
    // flushes is therefore sent once, with its last state.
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

// Each check answers and returns before the next, so a message reaches the write only when it is
// new, not retained, for a writable tag and parsed without error.
void bridge::handle_set(const inbound_message& m, int64_t now)
{
    auto it = set_topics_.find(m.topic);
    if (it == set_topics_.end()) return;  // no such tag: nothing to answer to
    const bridge_tag& t = tags_[it->second];
    std::string result_topic = cfg_.prefix + "/" + t.name + "/result";
    auto answer = [&](int code, const std::string& text) {
        broker_.publish(result_topic, result_payload(code, text), false);
    };
    // Stands before the other checks, so a repeated message gets neither a second write nor a
    // second answer.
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
                                        static_cast<size_t>(cfg_.max_payload), t.tag);
    if (!req.ok) {
        answer(req.code, req.error);
        return;
    }
    gateway_link* s = server(t.server);
    qx_tag_result result {};
    int rc = s ? s->write(t.tag, req.value, &result) : RET_BAD_SERVER;
    char text[QX_TAGS_TEXT_SIZE] = {};
    qx_tag_format(&t.tag, &req.value, 0, text, sizeof text);
    bridge_log("write %s = %s: %d", t.name.c_str(), text, rc);
    answer(rc, rc == 0 ? "" : result.message);
    // The write, the log text and the answer use these values, so they are freed only here.
    qx_tag_value_free(&req.value);
    qx_tag_value_free(&result.value);
    // Due time 0 makes the next wait 0 and reads the tag's whole group in the next round. A failed
    // write leaves the schedule as it was.
    if (rc == 0) {
        // Read it back at once, so the new value is published without waiting for the interval.
        for (auto& g : groups_)
            if (std::find(g.tags.begin(), g.tags.end(), it->second) != g.tags.end()) g.due_ms = 0;
    }
}

// Counts by the same pair of server and interval by which the constructor forms its groups, so the
// number is known without building a bridge.
size_t count_poll_groups(const std::vector<bridge_tag>& tags)
{
    std::set<std::pair<int, int>> groups;
    for (const auto& t : tags) groups.insert({t.server, t.interval_ms});
    return groups.size();
}
