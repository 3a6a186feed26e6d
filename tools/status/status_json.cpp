// /api/status: what the page shows, one object per server.
#include <cstdio>

#include "status_render.h"

namespace {

std::string quoted(const std::string& v)
{
    std::string o = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') o += '\\';
        if (c == '<') {  // never a tag, even inside a string
            o += "\\u003c";
            continue;
        }
        o += c;
    }
    return o + "\"";
}

std::string num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

void links(std::string& o, const server_watch& w)
{
    o += "\"links\":[";
    bool first = true;
    if (w.now.figures) {
        for (int cpu = 0; cpu < QX_STATS_PLCS; ++cpu) {
            const qx_stats_link& l = w.now.stats.links[cpu];
            if (l.defined != 1) continue;
            if (!first) o += ',';
            first = false;
            o += "{\"cpu\":" + std::to_string(cpu) + ",\"plc\":" + quoted(printable(l.plc, sizeof l.plc)) +
                 ",\"up\":" + (l.up == 1 ? "true" : "false") + ",\"since\":" +
                 std::to_string(l.last_change_ns / 1000000000) + ",\"connects\":" + std::to_string(l.connects) +
                 ",\"disconnects\":" + std::to_string(l.disconnects) + "}";
        }
    }
    o += "]";
}

void commands(std::string& o, const qx_stats_area& a)
{
    o += "\"commands\":[";
    bool first = true;
    for (int k = 0; k < QX_STATS_COMMANDS; ++k) {
        const qx_stats_command& c = a.commands[k];
        if (!command_used(c)) continue;
        std::string ended;
        for (int code = 0; code < QX_STATS_CODES; ++code) {
            if (c.ended[code] == 0) continue;
            ended += ended.empty() ? "\"" : ",\"";
            ended += std::to_string(static_cast<int8_t>(code));
            ended += "\":";
            ended += std::to_string(c.ended[code]);
        }
        if (!first) o += ',';
        first = false;
        o += "{\"command\":" + quoted(qx_stats_command_name[k]) + ",\"started\":" + std::to_string(c.started) +
             ",\"ended\":{" + ended + "},\"seconds_sum\":" + num(static_cast<double>(c.latency_sum_ns) / 1e9) +
             ",\"buckets\":[";
        for (int b = 0; b < QX_STATS_BUCKETS; ++b) o += (b ? "," : "") + std::to_string(c.buckets[b]);
        o += "]}";
    }
    o += "]";
}

void server(std::string& o, const server_watch& w)
{
    const server_sample& s = w.now;
    o += "{\"server\":" + quoted(w.conf.name) + ",\"rc_file\":" + quoted(printable(w.conf.rc_file.c_str(), 4096)) +
         ",\"up\":" + (s.up ? "true" : "false") + ",\"state\":" + (s.up ? "\"up\"" : "\"down\"") +
         ",\"since\":" + std::to_string(w.since_s);
    // Why it is down, in the probe's words ("... no right to its segment ...").
    if (!s.up && s.why[0]) o += ",\"reason\":" + quoted(printable(s.why, sizeof s.why));
    if (s.up)
        o += ",\"program\":" + quoted(printable(s.program, sizeof s.program)) +
             ",\"version\":" + quoted(printable(s.version, sizeof s.version)) + ",\"pid\":" + std::to_string(s.pid);
    o += ",\"jobs_per_second\":" + num(w.rate.jobs_per_s) + ",\"errors_per_second\":" + num(w.rate.errors_per_s) +
         ",\"latency_seconds\":" + num(w.rate.latency_s);
    if (s.figures) {
        const qx_stats_area& a = s.stats;
        const job_totals t = totals_of(a);
        o += ",\"start_time\":" + std::to_string(a.start_time_ns / 1000000000) +
             ",\"jobs_total\":" + std::to_string(t.jobs) + ",\"errors_total\":" + std::to_string(t.errors) +
             ",\"bytes\":{\"from_plc\":" + std::to_string(a.bytes_from_plc) +
             ",\"to_plc\":" + std::to_string(a.bytes_to_plc) + "},";
        if (a.flags & QX_STATS_HAS_LINE)
            o += "\"line\":{\"sent\":" + std::to_string(a.line.sent) + ",\"send_errors\":" +
                 std::to_string(a.line.send_errors) + ",\"received\":" + std::to_string(a.line.received) +
                 ",\"receive_errors\":" + std::to_string(a.line.receive_errors) + "},";
        commands(o, a);
    }
    o += ',';
    links(o, w);
    o += ",\"history\":[";
    bool first = true;
    for (const history_point& p : w.history) {
        o += (first ? "[" : ",[") + std::to_string(p.t_s) + "," + num(p.jobs_per_s) + "," + num(p.errors_per_s) + "," +
             num(p.latency_s) + "]";
        first = false;
    }
    o += "]}";
}

}  // namespace

std::string render_json(const std::vector<server_watch>& servers, int64_t now_s)
{
    std::string o = "{\"time\":" + std::to_string(now_s) + ",\"servers\":[";
    for (size_t k = 0; k < servers.size(); ++k) {
        if (k) o += ',';
        server(o, servers[k]);
    }
    return o + "]}\n";
}
