// qx_status: the servers' figures for Prometheus (/metrics), as JSON
// (/api/status) and as a page for people (/), read-only, from their
// segments and statistics areas.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qx_version.h"
#include "service_notify.h"
#include "status_config.h"
#include "status_http.h"
#include "status_sample.h"
#include "rc_probe.h"
#include "std_descriptors.h"
#include "text_util.h"
#include "tool_command_line.h"

namespace {

// Milliseconds from an arbitrary origin, so only differences mean anything. The seconds are
// widened before the multiplication, which would overflow a 32-bit time_t. 5 s and 250000000 ns
// give 5250.
int64_t mono_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The type a signal handler may portably write while the main loop reads it. 0 means no signal
// yet, as signal numbers start at 1.
volatile sig_atomic_t stop_signal = 0;
// Only stores the number; printing and closing are left to the loop in main, since they are not
// allowed inside a handler.
void on_signal(int sig) { stop_signal = sig; }

void help()
{
    std::printf("usage: qx_status [-v|--check] <rc-file>\n"
                "       qx_status --help | --version\n"
                "Serves the figures of the servers that the rc-file names: Prometheus\n"
                "metrics (/metrics), JSON (/api/status) and a page for people (/).\n"
                "  -v, --check  check the rc-file and show what would be served, then stop\n"
                "  -h, --help   this text\n"
                "  --version    the version\n"
                "Exit status: 0 good (also an end by SIGTERM or SIGINT), 1 bad rc-file,\n"
                "2 bad command line, 3 cannot listen.\n");
}

// The flags stay 0, without SA_RESTART, so a signal can cut a wait short and the loop sees
// stop_signal soon.
void install_signals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A client that hangs up while its answer is being sent would otherwise end the whole process
    // by SIGPIPE; ignored, the write just fails.
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
}

void show(const status_config& cfg, const std::vector<server_watch>& servers)
{
    std::printf("listen on %s port %d\n", cfg.address.c_str(), cfg.port);
    std::printf("history %d s, at most %d connections, silent connections closed after %d s\n", cfg.history_s,
                cfg.connections, cfg.timeout_s);
    for (const server_watch& w : servers) {
        // Samples directly, without watch_take, so a check shows the present state and builds no
        // history.
        const server_sample s = sample_server(w.conf.rc_file);
        std::printf("server %-20s rc-file %s, key file %s: %s\n", w.conf.name.c_str(),
                    text_escaped(w.conf.rc_file).c_str(),
                    w.key_file.empty() ? "(rc-file not readable)" : text_escaped(w.key_file).c_str(),
                    s.up ? "up" : s.probe_state == RC_PROBE_NO_RIGHT ? s.why : "down");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before any file or socket is opened: an open takes the lowest free descriptor, so with
    // standard output closed at the start, later messages could land in the wrong file.
    std_descriptors_ensure_open();
    service_notify_init();
    tool_command_line cl = parse_tool_command_line(argc, argv);
    switch (cl.action) {
    case tool_command_line::help: help(); return tool_exit_ok;
    case tool_command_line::version: print_tool_version("qx_status"); return tool_exit_ok;
    case tool_command_line::usage_error: print_tool_usage_error("qx_status", cl); return tool_exit_usage;
    case tool_command_line::serve:
    case tool_command_line::check: break;
    }
    const bool check_only = cl.action == tool_command_line::check;
    const char* rc = cl.rc_file.c_str();
    std::printf("qx_status %s\n", QX_VERSION_TEXT);

    status_config cfg;
    // Negative when the file could not be read, otherwise the number of bad lines, each already
    // reported on standard output.
    const int bad = status_config_read(rc, cfg, stdout);
    if (bad < 0) {
        std::printf("qx_status: cannot read rc-file \"%s\": %s\n", rc,
                    bad == -2 ? "not a regular file" : std::strerror(errno));
        return tool_exit_bad_config;
    }
    const std::string lack = status_config_check(cfg);
    // Both kinds of fault are shown before giving up. A file whose only SERVER line is bad gets
    // that line's error and the lack of servers as well.
    if (bad > 0 || !lack.empty()) {
        if (!lack.empty()) std::printf("  ERROR >>>>>>> %s\n", lack.c_str());
        std::printf("qx_status: error in configuration file \"%s\"\n", rc);
        return tool_exit_bad_config;
    }
    // The HTTP daemon keeps a pointer to this vector, so it is filled before the start and must
    // live until http_stop.
    std::vector<server_watch> servers;
    for (const status_server_conf& s : cfg.servers) {
        server_watch w;
        w.conf = s;
        w.key_file = status_key_file(s.rc_file);
        servers.push_back(w);
    }
    // Leaves before the socket is opened, so a check works while another qx_status holds the port.
    if (check_only) {
        show(cfg, servers);
        std::fflush(stdout);
        return tool_exit_ok;
    }

    install_signals();
    int port = 0;
    std::string why;
    MHD_Daemon* d = http_start(cfg, &servers, &port, why);
    if (d == nullptr) {
        std::printf("qx_status: cannot listen on %s port %d: %s\n", cfg.address.c_str(), cfg.port, why.c_str());
        return tool_exit_no_start;
    }
    std::printf("qx_status: serving %zu servers on %s port %d\n", servers.size(), cfg.address.c_str(), port);
    // Output to a pipe or file is fully buffered; without this the line would stay unseen while
    // the loop runs.
    std::fflush(stdout);
    service_notify("READY=1");

    // The steps go by the monotonic clock, so a changed wall clock never
    // stops or hurries them; the figures carry wall-clock times.
    int64_t next = mono_ms();
    // Sampling and HTTP requests take turns in this one thread, so the server list needs no lock.
    while (stop_signal == 0) {
        const int64_t now = mono_ms();
        if (now >= next) {
            // A key file named in a rc-file that appears later is found then.
            for (server_watch& w : servers) {
                if (w.key_file.empty()) w.key_file = status_key_file(w.conf.rc_file);
                watch_take(w, sample_server(w.conf.rc_file), wall_ms(), static_cast<size_t>(cfg.history_s));
            }
            // Counting from the planned time keeps small delays from adding up: planned 5000, run
            // at 5020, next 6000. Run at 8300 instead, 6000 has already passed, so next becomes
            // 9300 and the missed steps are dropped, not made up in a burst.
            next += 1000;
            if (next <= now) next = now + 1000;
        }
        // The clock is read again because sampling took time. A negative wait is cut to 0, as the
        // library would take it as waiting without limit.
        const int64_t wait = next - mono_ms();
        http_serve(d, static_cast<int>(wait > 0 ? wait : 0));
    }
    service_notify("STOPPING=1");
    http_stop(d);
    std::printf("qx_status: ended by signal %d\n", static_cast<int>(stop_signal));
    std::fflush(stdout);
    return tool_exit_ok;
}
