#include "cli_figures.h"

#include <cstdio>

#include "qx512_client.h"
#include "server_stats_read.h"

namespace {

std::string seconds(uint64_t ns)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", static_cast<double>(ns) / 1e9);
    return b;
}

std::string text_of(const char* field, size_t size)
{
    std::string s;
    for (size_t k = 0; k < size && field[k] != '\0'; ++k)
        s += (field[k] >= 0x20 && field[k] < 0x7f && field[k] != '"' && field[k] != '\\') ? field[k] : '?';
    return s;
}

}  // namespace

std::string format_figures(const qx_stats_area& a, cli_format format)
{
    const bool json = format == cli_format::json;
    std::string s = json ? "\"figures\":{\"start_time\":" + std::to_string(a.start_time_ns / 1000000000) + ",\"jobs\":["
                         : "figures: since " + std::to_string(a.start_time_ns / 1000000000) + " (seconds since 1970)\n";
    bool first = true;
    for (int k = 0; k < QX_STATS_COMMANDS; ++k) {
        const qx_stats_command& c = a.commands[k];
        std::string codes;
        uint64_t ended = 0;
        for (int code = 0; code < QX_STATS_CODES; ++code) {
            if (c.ended[code] == 0) continue;
            ended += c.ended[code];
            const std::string n = std::to_string(static_cast<int8_t>(code));
            codes += json ? (codes.empty() ? "" : ",") + ("\"" + n + "\":" + std::to_string(c.ended[code]))
                          : (codes.empty() ? "" : ", ") + (n + ": " + std::to_string(c.ended[code]));
        }
        if (c.started == 0 && ended == 0) continue;
        if (json) {
            s += std::string(first ? "" : ",") + "{\"command\":\"" + qx_stats_command_name[k] +
                 "\",\"started\":" + std::to_string(c.started) + ",\"ended\":{" + codes +
                 "},\"seconds_sum\":" + seconds(c.latency_sum_ns) + "}";
        } else {
            s += "jobs " + std::string(qx_stats_command_name[k]) + ": " + std::to_string(c.started) + " started, " +
                 std::to_string(ended) + " ended (" + codes + "), " +
                 (ended ? seconds(c.latency_sum_ns / ended) : std::string("0")) + " s on average\n";
        }
        first = false;
    }
    if (json)
        s += "],\"bytes\":{\"from_plc\":" + std::to_string(a.bytes_from_plc) + ",\"to_plc\":" +
             std::to_string(a.bytes_to_plc) + "},\"links\":[";
    else
        s += "bytes: " + std::to_string(a.bytes_from_plc) + " from the PLC, " + std::to_string(a.bytes_to_plc) +
             " to the PLC\n";
    first = true;
    for (int cpu = 0; cpu < QX_STATS_PLCS; ++cpu) {
        const qx_stats_link& l = a.links[cpu];
        if (l.defined != 1) continue;
        const std::string plc = text_of(l.plc, sizeof l.plc);
        if (json)
            s += std::string(first ? "" : ",") + "{\"cpu\":" + std::to_string(cpu) + ",\"plc\":\"" + plc +
                 "\",\"up\":" + (l.up == 1 ? "true" : "false") + ",\"connects\":" + std::to_string(l.connects) +
                 ",\"disconnects\":" + std::to_string(l.disconnects) +
                 ",\"last_change\":" + std::to_string(l.last_change_ns / 1000000000) + "}";
        else
            s += "plc " + std::to_string(cpu) + " " + plc + ": " + (l.up == 1 ? "up" : "down") + ", " +
                 std::to_string(l.connects) + " connects, " + std::to_string(l.disconnects) +
                 " disconnects, last change " + std::to_string(l.last_change_ns / 1000000000) + "\n";
        first = false;
    }
    if (json) s += "]";
    if (a.flags & QX_STATS_HAS_LINE) {
        if (json)
            s += ",\"line\":{\"sent\":" + std::to_string(a.line.sent) + ",\"send_errors\":" +
                 std::to_string(a.line.send_errors) + ",\"received\":" + std::to_string(a.line.received) +
                 ",\"receive_errors\":" + std::to_string(a.line.receive_errors) + "}";
        else
            s += "line: " + std::to_string(a.line.sent) + " sent, " + std::to_string(a.line.send_errors) +
                 " send errors, " + std::to_string(a.line.received) + " received, " +
                 std::to_string(a.line.receive_errors) + " receive errors\n";
    }
    return json ? s + "}" : s;
}

std::string with_figures(const std::string& info, const std::string& rc_file, int pid, cli_format format)
{
    qx512_probe probe;
    qx512m_probe(rc_file.c_str(), &probe);
    qx_stats_area a{};
    if (stats_area_read_key(probe.stats_key, &a) != STATS_READ_OK || a.server_pid != pid)
        return info;
    if (format != cli_format::json) return info + format_figures(a, format);
    // The object of format_info ends in "}\n": the figures go in as its last member.
    const size_t end = info.rfind('}');
    if (end == std::string::npos) return info;
    return info.substr(0, end) + "," + format_figures(a, format) + info.substr(end);
}
