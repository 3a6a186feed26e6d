// The PLC side: the gateway servers the bridge uses, each attached through
// the client library with a typed-tags session over it, re-attached when a
// server stopped and came back, and their link table read for the status
// topics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge_config.h"
#include "qx_tags.h"

inline constexpr int gateway_job_timeout_s = 5;

struct link_state {
    int cpu;
    bool up;
};

class gateway_link {
public:
    gateway_link(const bridge_server& server, long release_s);
    ~gateway_link();
    gateway_link(const gateway_link&) = delete;
    gateway_link& operator=(const gateway_link&) = delete;

    int number() const { return server_.number; }
    bool attached() const { return attached_; }
    // Attaches (at most once a second while it fails); the code of the
    // last attempt, 0 when attached.
    int attach(int64_t now_ms);
    // The code for tags while detached (-100 once the server was seen going).
    int detached_code() const { return detached_code_; }
    // Reads n tags in the fewest jobs; each result its value or its code.
    // A code that says the server is gone detaches, so that the next attach
    // finds it again.
    void read_many(const qx_tag* tags, size_t n, qx_tag_result* results);
    // 0 when written; else the code (result->message the text).
    int write(const qx_tag& tag, const qx_tag_value& value, qx_tag_result* result);
    // The PLC links of a TCP server (empty for the others).
    std::vector<link_state> links();

private:
    bool gone(int rc);
    void detach(int code);
    bool server_present();
    bool still_there();

    bridge_server server_;
    long release_s_;
    bool attached_ = false;
    qx_tags_session* session_ = nullptr;
    int64_t next_try_ms_ = 0;
    int detached_code_ = -53;
    int last_probe_ = -1;  // the probe's last state, to log a change once
};

// The text of a result code for payloads (English).
std::string result_text(int code);
