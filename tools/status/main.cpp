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
#include "status_config.h"
#include "status_http.h"
#include "status_sample.h"
#include "rc_probe.h"
#include "std_descriptors.h"
#include "text_util.h"

namespace {

int64_t mono_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

volatile sig_atomic_t stop_signal = 0;
void on_signal(int sig) { stop_signal = sig; }

[[noreturn]] void usage()
{
    std::printf("USAGE:\nqx_status <rc-file>       to serve the status of the servers it names\n"
                "qx_status -v <rc-file>    to check the rc-file and show what would be served\n");
    std::fflush(stdout);
    std::exit(255);
}

void install_signals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
}

void show(const status_config& cfg, const std::vector<server_watch>& servers)
{
    std::printf("listen on %s port %d\n", cfg.address.c_str(), cfg.port);
    std::printf("history %d s, at most %d connections, silent connections closed after %d s\n", cfg.history_s,
                cfg.connections, cfg.timeout_s);
    for (const server_watch& w : servers) {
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
    std_descriptors_ensure_open();
    bool check_only = false;
    const char* rc = nullptr;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "-v") == 0) check_only = true;
        else if (argv[k][0] == '-' || rc != nullptr) usage();
        else rc = argv[k];
    }
    if (rc == nullptr) usage();
    std::printf("qx_status %s\n", QX_VERSION_TEXT);

    status_config cfg;
    const int bad = status_config_read(rc, cfg, stdout);
    if (bad < 0) {
        std::printf("qx_status: cannot read rc-file \"%s\": %s\n", rc, std::strerror(errno));
        return 1;
    }
    const std::string lack = status_config_check(cfg);
    if (bad > 0 || !lack.empty()) {
        if (!lack.empty()) std::printf("  ERROR >>>>>>> %s\n", lack.c_str());
        std::printf("qx_status: error in configuration file \"%s\"\n", rc);
        return 1;
    }
    std::vector<server_watch> servers;
    for (const status_server_conf& s : cfg.servers) {
        server_watch w;
        w.conf = s;
        w.key_file = status_key_file(s.rc_file);
        servers.push_back(w);
    }
    if (check_only) {
        show(cfg, servers);
        std::fflush(stdout);
        return 255;
    }

    install_signals();
    int port = 0;
    std::string why;
    MHD_Daemon* d = http_start(cfg, &servers, &port, why);
    if (d == nullptr) {
        std::printf("qx_status: cannot listen on %s port %d: %s\n", cfg.address.c_str(), cfg.port, why.c_str());
        return 1;
    }
    std::printf("qx_status: serving %zu servers on %s port %d\n", servers.size(), cfg.address.c_str(), port);
    std::fflush(stdout);

    // The steps go by the monotonic clock, so a changed wall clock never
    // stops or hurries them; the figures carry wall-clock times.
    int64_t next = mono_ms();
    while (stop_signal == 0) {
        const int64_t now = mono_ms();
        if (now >= next) {
            // A key file named in a rc-file that appears later is found then.
            for (server_watch& w : servers) {
                if (w.key_file.empty()) w.key_file = status_key_file(w.conf.rc_file);
                watch_take(w, sample_server(w.conf.rc_file), wall_ms(), static_cast<size_t>(cfg.history_s));
            }
            next += 1000;
            if (next <= now) next = now + 1000;
        }
        const int64_t wait = next - mono_ms();
        http_serve(d, static_cast<int>(wait > 0 ? wait : 0));
    }
    http_stop(d);
    std::printf("qx_status: ended by signal %d\n", static_cast<int>(stop_signal));
    std::fflush(stdout);
    return 1;
}
