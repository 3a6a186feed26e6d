// /api/status: what the page shows, one object per server.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "server_figures.h"
#include "status_render.h"

namespace {

using json = nlohmann::ordered_json;

// Rates and latencies to six digits, as people read them; a whole number
// without a fraction, as the figures' own text writes it.
json six_digits(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    json j = json::parse(b, nullptr, false);
    return j.is_number() ? j : json();  // no rate yet: null, never "nan"
}

json figures_of(const qx_stats_area& a)
{
    std::string text(figures_json(a, nullptr, 0), '\0');
    figures_json(a, text.data(), text.size() + 1);
    return json::parse(text, nullptr, false);
}

json server(const server_watch& w)
{
    const server_sample& s = w.now;
    json o;
    o["server"] = w.conf.name;
    o["rc_file"] = printable(w.conf.rc_file.c_str(), 4096);
    o["up"] = s.up;
    o["state"] = s.up ? "up" : "down";
    o["since"] = w.since_s;
    // Why it is down, in the probe's words ("... no right to its segment ...").
    if (!s.up && s.why[0]) o["reason"] = printable(s.why, sizeof s.why);
    if (s.up) {
        o["program"] = printable(s.program, sizeof s.program);
        o["version"] = printable(s.version, sizeof s.version);
        o["pid"] = s.pid;
    }
    o["jobs_per_second"] = six_digits(w.rate.jobs_per_s);
    o["errors_per_second"] = six_digits(w.rate.errors_per_s);
    o["latency_seconds"] = six_digits(w.rate.latency_s);
    if (s.figures) {
        const json f = figures_of(s.stats);
        if (f.is_object())
            for (const auto& [name, value] : f.items())
                if (name != "pid" && !o.contains(name)) o[name] = value;  // pid: only of an up server
    }
    if (!o.contains("links")) o["links"] = json::array();
    json history = json::array();
    for (const history_point& p : w.history)
        history.push_back({p.t_s, six_digits(p.jobs_per_s), six_digits(p.errors_per_s), six_digits(p.latency_s)});
    o["history"] = std::move(history);
    return o;
}

}  // namespace

std::string render_json(const std::vector<server_watch>& servers, int64_t now_s)
{
    json o;
    o["time"] = now_s;
    o["servers"] = json::array();
    for (const server_watch& w : servers) o["servers"].push_back(server(w));
    // '<' only ever stands inside a string: never a tag, even there.
    std::string text = o.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return safe + "\n";
}
