/*
 * Turns a server's statistics area into one record with a state, and that record into JSON text. A
 * caller first runs figures_read and goes on to figures_json only when the state is FIGURES_UP,
 * since the area means nothing otherwise. figures_json sums the totals, then passes used commands
 * and defined links to helpers that append to one shared text_out. That object carries the write
 * position through the calls, so their order is the order of the text, and end() has to come last.
 */
#include "server_figures.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "server_stats_read.h"

namespace {

// Appends into a fixed buffer and counts what did not fit, as snprintf does.
struct text_out {
    char* at;
    size_t size;
    size_t len = 0;

    void put(char c)
    {
        // One byte stays free for the NUL, and a size of 0 stores nothing, so out is then never
        // touched.
        if (len + 1 < size) at[len] = c;
        ++len;
    }
    void put(const char* s)
    {
        while (*s) put(*s++);
    }
    __attribute__((format(printf, 2, 3))) void putf(const char* format, ...)
    {
        char b[64];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(b, sizeof b, format, ap);
        va_end(ap);
        put(b);
    }
    void end()
    {
        // With size 4 and the text abcdef, len is 6, the buffer holds abc and the NUL goes to
        // index 3.
        if (size > 0) at[len < size ? len : size - 1] = '\0';
    }
};

// A text another process wrote: printable ASCII only, the rest '?'; quote,
// backslash and '<' (never a tag, even inside a string) as escapes.
void put_text(text_out& o, const char* field, size_t max)
{
    o.put('"');
    // The bound on k matters: the reader terminates server_name and version but not plc, which may
    // fill all its 64 bytes.
    for (size_t k = 0; k < max && field[k] != '\0'; ++k) {
        const char c = field[k];
        if (c == '"' || c == '\\' || c == '<')
            o.putf("\\u%04x", static_cast<unsigned>(c));
        else
            o.put(c >= 0x20 && c < 0x7f ? c : '?');
    }
    o.put('"');
}

void put_command(text_out& o, const qx_stats_command& c, const char* name)
{
    o.put("{\"command\":\"");
    o.put(name);
    o.putf("\",\"started\":%llu,\"ended\":{", static_cast<unsigned long long>(c.started));
    bool first = true;
    for (int code = 0; code < QX_STATS_CODES; ++code) {
        // Codes that never occurred are left out; slot 254, when used, gets the key "-2".
        if (c.ended[code] == 0) continue;
        // The slot is the result code as an unsigned byte.
        o.putf("%s\"%d\":%llu", first ? "" : ",", static_cast<int8_t>(code),
               static_cast<unsigned long long>(c.ended[code]));
        first = false;
    }
    o.putf("},\"seconds_sum\":%.6g,\"buckets\":[", static_cast<double>(c.latency_sum_ns) / 1e9);
    // Zero buckets are written too, because a count's position is what ties it to its bound in
    // qx_stats_bound_ns.
    for (int b = 0; b < QX_STATS_BUCKETS; ++b)
        o.putf("%s%llu", b ? "," : "", static_cast<unsigned long long>(c.buckets[b]));
    o.put("]}");
}

void put_link(text_out& o, const qx_stats_link& l, int cpu)
{
    o.putf("{\"cpu\":%d,\"plc\":", cpu);
    put_text(o, l.plc, sizeof l.plc);
    o.putf(",\"up\":%s,\"since\":%lld,\"connects\":%llu,\"disconnects\":%llu}", l.up == 1 ? "true" : "false",
           static_cast<long long>(l.last_change_ns / 1000000000), static_cast<unsigned long long>(l.connects),
           static_cast<unsigned long long>(l.disconnects));
}

}  // namespace

int figures_read(int stats_key, int pid, server_figures* out)
{
    const int rc = stats_area_read_key(stats_key, &out->area);
    // Tested before the general failure below, which would otherwise report a foreign area as
    // down.
    if (rc == STATS_READ_FOREIGN)
        out->state = FIGURES_FOREIGN;
    else if (rc != STATS_READ_OK || (pid != 0 && out->area.server_pid != pid))
        out->state = FIGURES_DOWN;
    else
        out->state = FIGURES_UP;
    return out->state;
}

figures_totals totals_of(const qx_stats_area& a)
{
    figures_totals t;
    // Codes 128 and up are the negative results, the errors.
    for (const qx_stats_command& c : a.commands) {
        for (int code = 0; code < 128; ++code) t.jobs += c.ended[code];
        for (int code = 128; code < QX_STATS_CODES; ++code) t.errors += c.ended[code];
        t.latency_ns += c.latency_sum_ns;
    }
    // Until here jobs holds only the codes 0 to 127: 5 of those and 2 errors give jobs 7, errors
    // 2.
    t.jobs += t.errors;
    return t;
}

bool command_used(const qx_stats_command& c)
{
    static const uint64_t none[QX_STATS_CODES] = {};
    // Both are checked because the area is copied word by word while the server runs: started can
    // be read as 0 and a job's end still show up in ended.
    return c.started != 0 || std::memcmp(c.ended, none, sizeof none) != 0;
}

size_t figures_json(const qx_stats_area& a, char* out, size_t size)
{
    text_out o{out, size};
    const figures_totals t = totals_of(a);
    o.putf("{\"start_time\":%lld,\"pid\":%d", static_cast<long long>(a.start_time_ns / 1000000000), a.server_pid);
    o.putf(",\"jobs_total\":%llu,\"errors_total\":%llu", static_cast<unsigned long long>(t.jobs),
           static_cast<unsigned long long>(t.errors));
    o.putf(",\"bytes\":{\"from_plc\":%llu,\"to_plc\":%llu}", static_cast<unsigned long long>(a.bytes_from_plc),
           static_cast<unsigned long long>(a.bytes_to_plc));
    if (a.flags & QX_STATS_HAS_LINE) {
        o.putf(",\"line\":{\"sent\":%llu,\"send_errors\":%llu", static_cast<unsigned long long>(a.line.sent),
               static_cast<unsigned long long>(a.line.send_errors));
        o.putf(",\"received\":%llu,\"receive_errors\":%llu}", static_cast<unsigned long long>(a.line.received),
               static_cast<unsigned long long>(a.line.receive_errors));
    }
    o.put(",\"commands\":[");
    bool first = true;
    for (int k = 0; k < QX_STATS_COMMANDS; ++k) {
        if (!command_used(a.commands[k])) continue;
        if (!first) o.put(',');
        first = false;
        put_command(o, a.commands[k], qx_stats_command_name[k]);
    }
    o.put("],\"links\":[");
    first = true;
    for (int cpu = 0; cpu < QX_STATS_PLCS; ++cpu) {
        // Skipped links leave gaps, so each entry carries its own cpu number.
        if (a.links[cpu].defined != 1) continue;
        if (!first) o.put(',');
        first = false;
        put_link(o, a.links[cpu], cpu);
    }
    o.put("]}");
    o.end();
    // The NUL is not counted, so a second call on the same record needs this length plus 1.
    return o.len;
}
