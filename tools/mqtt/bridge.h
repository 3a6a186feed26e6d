// The bridge's polling thread: reads each range of tags when due, decides
// what to publish, answers /set messages and publishes the status of the
// servers and their links. The broker's network runs in its own thread
// (broker_link); a tag's latest reading is kept here, one per tag, so an
// outage of any length costs no more memory.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge_config.h"
#include "broker_link.h"
#include "gateway_link.h"
#include "publish_policy.h"
#include "tag_file.h"
#include "write_dedup.h"

class bridge {
public:
    bridge(const bridge_config& cfg, std::vector<bridge_tag> tags, std::string password);
    // Runs until stop is set; 0 on an orderly end, 1 when the broker side
    // could not be set up.
    int run(const std::atomic<bool>& stop);

private:
    struct tag_state {
        publish_rule rule;
        publish_memory memory;
        bool have_reading = false;
        tag_reading latest;
        int64_t latest_ms = 0;
        bool pending = false;  // latest still to go out
    };
    // Tags of one server and interval, read together: the typed tags merge
    // them into the fewest jobs by CPU and block.
    struct poll_group {
        int server = 0;
        int interval_ms = 0;
        std::vector<int> tags;
        std::vector<qx_tag> qtags;
        int64_t due_ms = 0;
    };

    void poll_due(int64_t now);
    void take_reading(int tag, const tag_reading& r, int64_t ts);
    void flush_pending();
    void republish_all();
    void publish_links(bool all);
    void handle_set(const inbound_message& m, int64_t now);

    int64_t next_due() const;
    gateway_link* server(int number);

    const bridge_config& cfg_;
    std::vector<bridge_tag> tags_;
    std::vector<tag_state> state_;
    std::vector<poll_group> groups_;
    std::map<std::string, int> set_topics_;  // "<prefix>/<tag>/set" -> tag
    std::vector<std::unique_ptr<gateway_link>> servers_;
    std::map<std::string, std::string> link_topics_;  // last published link payloads
    std::map<std::string, bool> link_pending_;
    broker_link broker_;
    write_dedup dedup_;
    uint64_t generation_ = 0;
    int64_t next_links_ms_ = 0;
    uint64_t values_published_ = 0;  // handed to the broker, logged at the end
};

// Groups of tags of one server and interval (what one read many reads).
size_t count_poll_groups(const std::vector<bridge_tag>& tags);
// Milliseconds of the wall clock (time stamps) and of a steady one (due times).
int64_t wall_ms();
int64_t steady_ms();
