/*
 * Adds the server's statistics to the info output, as text lines or as one more member of its JSON
 * object. The rc-file leads through a probe to the key of the statistics area, which is read into
 * a local copy and formatted from there. Wherever the figures cannot be had or parsed, the info
 * text goes back unchanged, so a caller still has its output.
 */
#include "cli_figures.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "qx512_client.h"
#include "server_figures.h"

namespace {

// Nanoseconds as seconds with six decimals: 1500000 gives 0.001500.
std::string seconds(uint64_t ns)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", static_cast<double>(ns) / 1e9);
    return b;
}

std::string text_of(const char* field, size_t size)
{
    std::string s;
    // The size bound covers a field without a NUL. Bytes from 0x80 up become '?' whether char is
    // signed or not: they fail the first comparison or the second.
    for (size_t k = 0; k < size && field[k] != '\0'; ++k)
        s += (field[k] >= 0x20 && field[k] < 0x7f && field[k] != '"' && field[k] != '\\') ? field[k] : '?';
    return s;
}

}  // namespace

std::string format_figures(const qx_stats_area& a)
{
    std::string s = "figures: since " + std::to_string(a.start_time_ns / 1000000000) + " (seconds since 1970)\n";
    for (int k = 0; k < QX_STATS_COMMANDS; ++k) {
        const qx_stats_command& c = a.commands[k];
        if (!command_used(c)) continue;
        std::string codes;
        uint64_t ended = 0;
        for (int code = 0; code < QX_STATS_CODES; ++code) {
            if (c.ended[code] == 0) continue;
            ended += c.ended[code];
            // The index is the result code taken as a byte, so 233 is printed as -23.
            codes += (codes.empty() ? "" : ", ") + (std::to_string(static_cast<int8_t>(code)) + ": " +
                                                    std::to_string(c.ended[code]));
        }
        // The average is over ended jobs only; with none ended the division is skipped.
        s += "jobs " + std::string(qx_stats_command_name[k]) + ": " + std::to_string(c.started) + " started, " +
             std::to_string(ended) + " ended (" + codes + "), " +
             (ended ? seconds(c.latency_sum_ns / ended) : std::string("0")) + " s on average\n";
    }
    s += "bytes: " + std::to_string(a.bytes_from_plc) + " from the PLC, " + std::to_string(a.bytes_to_plc) +
         " to the PLC\n";
    for (int cpu = 0; cpu < QX_STATS_PLCS; ++cpu) {
        const qx_stats_link& l = a.links[cpu];
        if (l.defined != 1) continue;
        s += "plc " + std::to_string(cpu) + " " + text_of(l.plc, sizeof l.plc) + ": " + (l.up == 1 ? "up" : "down") +
             ", " + std::to_string(l.connects) + " connects, " + std::to_string(l.disconnects) +
             " disconnects, last change " + std::to_string(l.last_change_ns / 1000000000) + "\n";
    }
    if (a.flags & QX_STATS_HAS_LINE)
        s += "line: " + std::to_string(a.line.sent) + " sent, " + std::to_string(a.line.send_errors) +
             " send errors, " + std::to_string(a.line.received) + " received, " +
             std::to_string(a.line.receive_errors) + " receive errors\n";
    return s;
}

std::string with_figures(const std::string& info, const std::string& rc_file, int pid, cli_format format)
{
    qx512_probe probe;
    qx512m_probe(rc_file.c_str(), &probe);
    // One buffer serves every call, so two threads must not be in here at once.
    static server_figures f;
    if (figures_read(probe.stats_key, pid, &f) != FIGURES_UP) return info;
    if (format != cli_format::json) return info + format_figures(f.area);
    // The object of format_info ends in a line break; the figures are its last member.
    nlohmann::ordered_json o = nlohmann::ordered_json::parse(info, nullptr, false);
    // With exceptions off, a failed parse gives a discarded value, which is no object.
    if (!o.is_object()) return info;
    // The first call only measures; the second may also write the NUL, for which the string has
    // room past its size.
    std::string text(figures_json(f.area, nullptr, 0), '\0');
    figures_json(f.area, text.data(), text.size() + 1);
    nlohmann::ordered_json figures = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!figures.is_object()) return info;
    o["figures"] = std::move(figures);
    // Invalid UTF-8 is replaced, where the default would throw.
    return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
