// /metrics: names and labels as the Prometheus conventions ask, base units
// in names, _total for counters.
#include <cinttypes>
#include <cstdio>

#include "status_render.h"

namespace {

// Escapes backslash and quote, which would otherwise end or change a label value. A line break
// would need it too, but printable and good_name let none through.
std::string label_escaped(const std::string& v)
{
    std::string o;
    for (char c : v) {
        if (c == '\\' || c == '"') o += '\\';
        o += c;
    }
    return o;
}

// Collects the answer. The text format wants all lines of a metric together under its head, which
// is why render_metrics goes metric by metric and runs through all the servers for each.
struct out_text {
    std::string s;
    void head(const char* name, const char* type, const char* help)
    {
        s += "# HELP ";
        s += name;
        s += ' ';
        s += help;
        s += "\n# TYPE ";
        s += name;
        s += ' ';
        s += type;
        s += '\n';
    }
    // 17 significant digits are enough to give back the same double when read.
    void line(const char* name, const std::string& labels, double v)
    {
        char num[40];
        std::snprintf(num, sizeof num, "%.17g", v);
        s += name;
        s += '{';
        s += labels;
        s += "} ";
        s += num;
        s += '\n';
    }
    // A separate overload keeps counters exact above 2^53, where a double skips whole numbers. A
    // plain int would fit both overloads equally and not compile, hence the uint64_t{...} in some
    // calls.
    void line(const char* name, const std::string& labels, uint64_t v)
    {
        s += name;
        s += '{';
        s += labels;
        s += "} ";
        s += std::to_string(v);
        s += '\n';
    }
};

// Gives the label without braces, so callers can append more labels; line adds the braces.
std::string server_label(const server_watch& w) { return "server=\"" + label_escaped(w.conf.name) + "\""; }

// sizeof of the plc field bounds the read, so a name that fills the field without a closing zero
// is fine. cpu must be a valid index into links.
std::string link_labels(const server_watch& w, int cpu)
{
    return server_label(w) + ",cpu=\"" + std::to_string(cpu) + "\",plc=\"" +
           label_escaped(printable(w.now.stats.links[cpu].plc, sizeof w.now.stats.links[cpu].plc)) + "\"";
}

// Servers without figures give no lines at all, not zeros, which a reader could take for counters
// that were reset.
template <class F>
void for_figures(const std::vector<server_watch>& servers, F f)
{
    for (const server_watch& w : servers)
        if (w.now.figures) f(w, w.now.stats);
}

// Calls f for each defined link with its labels ready made. The index in the area serves as the
// cpu label, so undefined entries leave gaps.
template <class F>
void for_links(const std::vector<server_watch>& servers, F f)
{
    for_figures(servers, [&](const server_watch& w, const qx_stats_area& a) {
        for (int cpu = 0; cpu < QX_STATS_PLCS; ++cpu)
            if (a.links[cpu].defined == 1) f(w, a.links[cpu], link_labels(w, cpu));
    });
}

// ",le=\"...\"" of every bucket, made once.
const std::string* bucket_labels()
{
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid.
    static const auto labels = [] {
        std::vector<std::string> v;
        for (int b = 0; b < QX_STATS_BUCKETS; ++b) {
            char le[32];
            // Bounds are kept in nanoseconds and shown in seconds: 1000000 becomes "0.001". A
            // bucket beyond the last bound takes everything longer and is labelled +Inf, which a
            // histogram must have.
            if (b < QX_STATS_BOUNDS) std::snprintf(le, sizeof le, "%g", static_cast<double>(qx_stats_bound_ns[b]) / 1e9);
            else std::snprintf(le, sizeof le, "+Inf");
            v.push_back(std::string(",le=\"") + le + "\"");
        }
        return v;
    }();
    return labels.data();
}

// Prometheus wants each bucket to include all shorter ones, so the counts are added up on the way:
// 3, 2, 0, 1 in the area are written as 3, 5, 5, 6.
void histograms(out_text& o, const std::vector<server_watch>& servers)
{
    o.head("qx_job_seconds", "histogram", "Time from taking a job to its result, by command.");
    for_figures(servers, [&](const server_watch& w, const qx_stats_area& a) {
        for (int k = 0; k < QX_STATS_COMMANDS; ++k) {
            const qx_stats_command& c = a.commands[k];
            if (!command_used(c)) continue;
            const std::string l = server_label(w) + ",command=\"" + qx_stats_command_name[k] + "\"";
            uint64_t cumulative = 0;
            for (int b = 0; b < QX_STATS_BUCKETS; ++b) {
                cumulative += c.buckets[b];
                o.line("qx_job_seconds_bucket", l + bucket_labels()[b], cumulative);
            }
            o.line("qx_job_seconds_sum", l, static_cast<double>(c.latency_sum_ns) / 1e9);
            // Taken from the same running sum, so it equals the +Inf bucket, as the format
            // demands, even if another counter in the area differs.
            o.line("qx_job_seconds_count", l, cumulative);
        }
    });
}

}  // namespace

std::string printable(const char* text, size_t max)
{
    std::string o;
    for (size_t k = 0; k < max && text[k] != '\0'; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        o += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return o;
}

std::string render_metrics(const std::vector<server_watch>& servers)
{
    out_text o;
    o.head("qx_server_up", "gauge", "1 while the server runs and serves its segment.");
    // Servers that are down get a line with 0 here, so an alert can tell a stopped server from one
    // that is not configured.
    for (const server_watch& w : servers) o.line("qx_server_up", server_label(w), uint64_t{w.now.up ? 1u : 0u});
    o.head("qx_server_info", "gauge", "The running server's program, version and process id.");
    // The facts are in the labels and the value is always 1. A restart changes the pid and so
    // starts a new series.
    for (const server_watch& w : servers)
        if (w.now.up)
            o.line("qx_server_info",
                   server_label(w) + ",program=\"" + label_escaped(printable(w.now.program, sizeof w.now.program)) +
                       "\",version=\"" + label_escaped(printable(w.now.version, sizeof w.now.version)) + "\",pid=\"" +
                       std::to_string(w.now.pid) + "\"",
                   uint64_t{1});
    o.head("qx_server_start_time_seconds", "gauge", "When the running server started, in seconds since 1970.");
    for_figures(servers, [&](const server_watch& w, const qx_stats_area& a) {
        o.line("qx_server_start_time_seconds", server_label(w), static_cast<double>(a.start_time_ns) / 1e9);
    });
    o.head("qx_jobs_started_total", "counter", "Jobs taken from their job blocks, by command.");
    for_figures(servers, [&](const server_watch& w, const qx_stats_area& a) {
        for (int k = 0; k < QX_STATS_COMMANDS; ++k)
            if (command_used(a.commands[k]))
                o.line("qx_jobs_started_total", server_label(w) + ",command=\"" + qx_stats_command_name[k] + "\"",
                       a.commands[k].started);
    });
    o.head("qx_jobs_total", "counter", "Jobs ended, by command and result code.");
    for_figures(servers, [&](const server_watch& w, const qx_stats_area& a) {
        for (int k = 0; k < QX_STATS_COMMANDS; ++k) {
            if (!command_used(a.commands[k])) continue;
            // Ends inside the open quote of the code label; each line below adds its code and
            // closes it.
            const std::string l = server_label(w) + ",command=\"" + qx_stats_command_name[k] + "\",code=\"";
            // Only codes that have occurred get a line, so a series appears with its first job.
            // The cast turns the index back into the signed code: 255 is -1.
            for (int code = 0; code < QX_STATS_CODES; ++code)
                if (a.commands[k].ended[code] != 0)
                    o.line("qx_jobs_total", l + std::to_string(static_cast<int8_t>(code)) + "\"",
                           a.commands[k].ended[code]);
        }
    });
    histograms(o, servers);
    o.head("qx_bytes_total", "counter", "Data bytes of the jobs ended well, by direction.");
    for_figures(servers, [&](const server_watch& w, const qx_stats_area& a) {
        o.line("qx_bytes_total", server_label(w) + ",direction=\"from_plc\"", a.bytes_from_plc);
        o.line("qx_bytes_total", server_label(w) + ",direction=\"to_plc\"", a.bytes_to_plc);
    });
    o.head("qx_link_up", "gauge", "1 while the server's connection to the PLC is up.");
    for_links(servers, [&](const server_watch&, const qx_stats_link& l, const std::string& labels) {
        o.line("qx_link_up", labels, uint64_t{l.up == 1 ? 1u : 0u});
    });
    o.head("qx_link_changes_total", "counter", "Connects and disconnects of the PLC link.");
    // Both directions share one metric and differ in the change label, so a query can add them up
    // or take one alone.
    for_links(servers, [&](const server_watch&, const qx_stats_link& l, const std::string& labels) {
        o.line("qx_link_changes_total", labels + ",change=\"connect\"", l.connects);
        o.line("qx_link_changes_total", labels + ",change=\"disconnect\"", l.disconnects);
    });
    o.head("qx_link_last_change_timestamp_seconds", "gauge", "When the PLC link last came up or went down.");
    for_links(servers, [&](const server_watch&, const qx_stats_link& l, const std::string& labels) {
        o.line("qx_link_last_change_timestamp_seconds", labels, static_cast<double>(l.last_change_ns) / 1e9);
    });
    // Pairs a metric with a member of qx_stats_line, so another line counter needs just one more
    // row in the table below.
    struct line_metric {
        const char* name;
        const char* help;
        uint64_t qx_stats_line::*field;
    };
    static const line_metric line_metrics[] = {
        {"qx_line_telegrams_sent_total", "Telegrams sent on the serial line.", &qx_stats_line::sent},
        {"qx_line_send_errors_total", "Failed send attempts on the serial line.", &qx_stats_line::send_errors},
        {"qx_line_telegrams_received_total", "Telegrams received on the serial line.", &qx_stats_line::received},
        {"qx_line_receive_errors_total", "Failed receive attempts on the serial line.", &qx_stats_line::receive_errors},
    };
    for (const line_metric& m : line_metrics) {
        o.head(m.name, "counter", m.help);
        for_figures(servers, [&](const server_watch& w, const qx_stats_area& a) {
            // The metric's head is written in any case, but only servers whose area has the serial
            // line flag get a line.
            if (a.flags & QX_STATS_HAS_LINE) o.line(m.name, server_label(w), a.line.*m.field);
        });
    }
    return o.s;
}
