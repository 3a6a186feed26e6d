#include "gateway_link.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "bridge_log.h"
#include "qx7_client.h"
#include "qx512_client.h"
#include "result_codes.h"
#include "segment_layout.h"
#include "text_util.h"

gateway_link::gateway_link(const bridge_server& server, long release_s)
    : server_(server), release_s_(release_s)
{
}

gateway_link::~gateway_link()
{
    if (attached_) {
        qx_tags_close(session_);
        qx7m_close_shm(server_.number, 2);
    }
}

namespace {

bool process_alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

}  // namespace

// Looked at directly, since the library's attach waits a minute for a
// segment that is not there.
bool gateway_link::server_present()
{
    qx512_probe probe;
    const int state = qx512m_probe(server_.rc_file.c_str(), &probe);
    if (state != last_probe_) {
        last_probe_ = state;
        if (state == QX512_PROBE_NO_RIGHT || state == QX512_PROBE_RC_FILE) {
            char why[1024];
            qx512m_probe_text(server_.rc_file.c_str(), &probe, why, sizeof why);
            bridge_log("server %d: %s", server_.number, why);
        }
    }
    return state == QX512_PROBE_RUNNING;
}

int gateway_link::attach(int64_t now_ms)
{
    if (attached_) return 0;
    if (now_ms < next_try_ms_) return detached_code_;
    next_try_ms_ = now_ms + 1000;
    if (!server_present()) {
        if (detached_code_ != RET_SHUTDOWN) detached_code_ = RET_NO_SEGMENT;
        return detached_code_;
    }
    int rc = qx7m_open_shm(server_.number, server_.rc_file.c_str(), release_s_);
    if (rc < 0) {
        if (detached_code_ != RET_SHUTDOWN) detached_code_ = rc;
        return detached_code_;
    }
    int code = 0;
    char message[QX_TAGS_MESSAGE_SIZE];
    session_ = qx_tags_use(server_.number, &code, message, sizeof message);
    if (!session_) {
        qx7m_close_shm(server_.number, 1);
        if (detached_code_ != RET_SHUTDOWN) detached_code_ = code;
        return detached_code_;
    }
    qx_tags_set_option(session_, QX_TAGS_OPT_TIMEOUT, gateway_job_timeout_s);
    attached_ = true;
    bridge_log("server %d attached (%s)", server_.number, text_escaped(server_.rc_file).c_str());
    return 0;
}

void gateway_link::detach(int code)
{
    if (!attached_) return;
    attached_ = false;
    detached_code_ = code;
    qx_tags_close(session_);
    session_ = nullptr;
    qx7m_close_shm(server_.number, 1);
    next_try_ms_ = 0;
    bridge_log("server %d gone (%d), waiting for it to come back", server_.number, code);
}

bool gateway_link::gone(int rc)
{
    // A server that shut down or whose segment is gone: its tags read -100
    // until the bridge has attached it again.
    return rc == RET_SHUTDOWN || rc == RET_NO_SERVER || rc == RET_NO_SEGMENT || rc == RET_NOT_OPEN ||
           rc == RET_BLOCK_TAKEN_BACK;
}

bool gateway_link::still_there()
{
    // A server killed outright leaves its segment: its jobs would only time out.
    const qx512_cstruct* c = getserver(server_.number);
    const auto* seg = c && c->segment ? static_cast<const shm_segment*>(c->segment) : nullptr;
    if (seg && process_alive(shm_load(seg->hdr.server_pid))) return true;
    detach(RET_SHUTDOWN);
    return false;
}

namespace {

void fail_all(qx_tag_result* results, size_t n, int code)
{
    for (size_t i = 0; i < n; ++i) {
        qx_tag_value_free(&results[i].value);
        results[i] = qx_tag_result{};
        results[i].code = code;
        std::snprintf(results[i].message, sizeof results[i].message, "%s", result_text(code).c_str());
    }
}

}  // namespace

void gateway_link::read_many(const qx_tag* tags, size_t n, qx_tag_result* results)
{
    if (!attached_ || !still_there()) return fail_all(results, n, detached_code_);
    qx_tags_read_many(session_, tags, n, results);
    for (size_t i = 0; i < n; ++i)
        if (gone(results[i].code)) {
            detach(RET_SHUTDOWN);
            return fail_all(results, n, RET_SHUTDOWN);
        }
}

int gateway_link::write(const qx_tag& tag, const qx_tag_value& value, qx_tag_result* result)
{
    if (!attached_ || !still_there()) {
        fail_all(result, 1, detached_code_);
        return detached_code_;
    }
    int rc = qx_tags_write(session_, &tag, &value, result);
    if (gone(rc)) detach(RET_SHUTDOWN);
    return rc;
}

std::vector<link_state> gateway_link::links()
{
    std::vector<link_state> out;
    if (!attached_) return out;
    alignas(8) shm_header hdr;
    static_assert(sizeof(shm_header) >= QX512_INFO_SIZE);
    if (qx7m_svr_info(server_.number, &hdr) != 0) return out;
    for (int cpu = 0; cpu < shm_max_links && cpu < hdr.max_links; ++cpu) {
        const link_status_entry& e = hdr.link_status[cpu];
        // The record is a copy made through the accessors (qx7m_svr_info).
        if (e.link_kind == 255) continue;
        // Up while both connections are past their set-up (idle at 100 or
        // in a job); the times of coming and going count whole seconds and
        // cannot order an up and a down within one. A state below zero
        // (no socket) is stored as a large unsigned number.
        auto ready = [](uint16_t st) { return static_cast<int16_t>(st) >= 100; };
        out.push_back({cpu, ready(e.write_conn_state) && ready(e.fetch_conn_state)});
    }
    return out;
}

std::string result_text(int code)
{
    const char* t = qx7_errortext_en(code);
    return t ? t : "";
}
