#include "cli_info.h"

#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

#include "segment_layout.h"

namespace {

using ojson = nlohmann::ordered_json;

struct link_kind_info {
    const char* name;
    bool one_connection;  // S7 communication: the write connection alone
};

// By link_kind of the segment; 255 (and anything unknown) is no link.
const link_kind_info link_kinds[] = {
    {"tcp", false},
    {"rfc1006", false},
    {"s7", true},
};

const link_kind_info* kind_of(uint8_t kind)
{
    return kind < sizeof link_kinds / sizeof link_kinds[0] ? &link_kinds[kind] : nullptr;
}

// A connection at state 100 or above is connected (and may be in a job).
bool link_up(const link_status_entry& l, const link_kind_info& k)
{
    return l.write_conn_state > 99 && (k.one_connection || l.fetch_conn_state > 99);
}

// Text of a fixed header field: up to the NUL, trailing blanks dropped,
// only printable characters (the header belongs to another process).
std::string field_text(const char* field, size_t size)
{
    std::string s;
    for (size_t i = 0; i < size && field[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        s += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// ISO 8601 in UTC; empty for 0 (never) or a time that cannot be shown.
std::string utc_time(int64_t t)
{
    if (t <= 0) return "";
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    char buf[32];
    if (!gmtime_r(&tt, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return "";
    return buf;
}

ojson time_json(int64_t t)
{
    std::string s = utc_time(t);
    return s.empty() ? ojson(nullptr) : ojson(s);
}

std::string time_text(int64_t t)
{
    std::string s = utc_time(t);
    return s.empty() ? "never" : s;
}

ojson line_json(const line_totals& l)
{
    ojson j;
    j["tot_send"] = l.tot_send;
    j["tot_send_err"] = l.tot_send_err;
    j["tot_recv"] = l.tot_recv;
    j["tot_recv_err"] = l.tot_recv_err;
    j["old_send"] = l.old_send;
    j["old_send_err"] = l.old_send_err;
    j["old_recv"] = l.old_recv;
    j["old_recv_err"] = l.old_recv_err;
    return j;
}

std::string counters(long long send, long long send_err, long long recv, long long recv_err)
{
    return "sent " + std::to_string(send) + " (" + std::to_string(send_err) + " failed), received " +
           std::to_string(recv) + " (" + std::to_string(recv_err) + " failed)";
}

// What every section of info is given: the header as read, its texts.
struct info_source {
    const shm_header& h;
    const line_totals& line;
    const char* library;
};

// One part of info, added to the JSON object and to the text in turn; a
// new figure is one more function and one more line of the table below.
using info_section = void (*)(const info_source& src, ojson& j, std::string& text);

void identity(const info_source& src, ojson& j, std::string& text)
{
    const shm_header& h = src.h;
    const std::string name = field_text(h.server_name, sizeof h.server_name);
    const std::string version = field_text(h.server_version, sizeof h.server_version);
    const std::string date = field_text(h.server_date, sizeof h.server_date);
    j["server"] = name;
    j["version"] = version;
    j["date"] = date;
    j["pid"] = h.server_pid;
    j["max_links"] = h.max_links;
    j["library"] = src.library;
    text += "server:  " + name + "\nversion: " + version + "\ndate:    " + date + "\npid:     " +
            std::to_string(h.server_pid) + "\nlinks:   " + std::to_string(h.max_links) +
            "\nlibrary: " + src.library + "\n";
}

void line_quality(const info_source& src, ojson& j, std::string& text)
{
    const line_totals& l = src.line;
    j["line"] = line_json(l);
    text += "line:    " + counters(l.tot_send, l.tot_send_err, l.tot_recv, l.tot_recv_err) +
            "; before: " + counters(l.old_send, l.old_send_err, l.old_recv, l.old_recv_err) + "\n";
}

void plc_links(const info_source& src, ojson& j, std::string& text)
{
    const shm_header& h = src.h;
    const int links = h.max_links > shm_max_links ? shm_max_links : h.max_links;
    j["links"] = ojson::array();
    for (int i = 0; i < links; ++i) {
        const link_status_entry& l = h.link_status[i];
        const link_kind_info* k = kind_of(l.link_kind);
        if (!k) continue;
        const char* state = link_up(l, *k) ? "up" : "down";
        ojson e;
        e["cpu"] = i;
        e["kind"] = k->name;
        e["state"] = state;
        e["write_state"] = l.write_conn_state;
        e["fetch_state"] = l.fetch_conn_state;
        e["time_up"] = time_json(l.time_up);
        e["time_down"] = time_json(l.time_down);
        e["write_jobs"] = l.write_jobs;
        e["fetch_jobs"] = l.fetch_jobs;
        j["links"].push_back(e);
        text += "link " + std::to_string(i) + ": " + k->name + ", " + state + " (states " +
                std::to_string(l.write_conn_state) + "/" + std::to_string(l.fetch_conn_state) +
                "), up at " + time_text(l.time_up) + ", down at " + time_text(l.time_down) + ", " +
                std::to_string(l.write_jobs) + " writes, " + std::to_string(l.fetch_jobs) + " fetches\n";
    }
}

const info_section sections[] = {identity, line_quality, plc_links};

}  // namespace

std::string format_info(const void* header, const line_totals& line, const char* library_version,
                        cli_format format)
{
    shm_header h{};
    std::memcpy(&h, header, offsetof(shm_header, current_job));
    const info_source src{h, line, library_version};
    ojson j;
    std::string text;
    for (info_section add : sections) add(src, j, text);
    if (format != cli_format::json) return text;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
