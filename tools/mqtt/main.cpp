// qx_mqtt: PLC tags of the gateway servers on an MQTT broker.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge.h"
#include "bridge_setup.h"
#include "qx_version.h"

namespace {

std::atomic<bool> stop_requested{false};

void on_stop_signal(int) { stop_requested.store(true); }

// Exit statuses as the servers': 255 for the command line and -v, 1 for a
// bad configuration and for every orderly end.
constexpr int exit_usage = 255;
constexpr int exit_ended = 1;

void usage()
{
    std::printf(
        "qx_mqtt %s: PLC tags of the qx gateway servers on an MQTT broker\n"
        "usage: qx_mqtt [-v] <rc-file>\n"
        "  -v  check the rc-file, the password file and the tag files, show what\n"
        "      would be done, and stop\n",
        QX_VERSION_TEXT);
}

void show_setup(const bridge_setup& s)
{
    const bridge_config& c = s.cfg;
    std::printf("broker             %s:%d%s\n", c.host.c_str(), c.port, c.tls_ca.empty() ? "" : " (TLS)");
    std::printf("client id          %s\n", c.client_id.c_str());
    std::printf("topic prefix       %s\n", c.prefix.c_str());
    std::printf("QoS                %d\n", c.qos);
    std::printf("user               %s\n", c.user.empty() ? "(none)" : c.user.c_str());
    std::printf("payload            %s\n", c.payload == payload_form::json ? "JSON" : "PLAIN");
    for (const auto& sv : c.servers) std::printf("server %d           %s\n", sv.number, sv.rc_file.c_str());
    int writable = 0;
    for (const auto& t : s.tags) writable += t.writable;
    std::printf("tags               %zu (%d writable) in %zu groups of one server and interval\n",
                s.tags.size(), writable, count_poll_groups(s.tags));
}

}  // namespace

int main(int argc, char** argv)
{
    bool check_only = false;
    const char* rc_file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0)
            check_only = true;
        else if (argv[i][0] == '-' || rc_file) {
            usage();
            return exit_usage;
        } else
            rc_file = argv[i];
    }
    if (!rc_file) {
        usage();
        return exit_usage;
    }
    bridge_setup setup;
    std::vector<std::string> errors;
    bool ok = load_bridge_setup(rc_file, setup, errors);
    for (const auto& e : errors) std::printf("%s\n", e.c_str());
    if (!ok) {
        std::printf("qx_mqtt: error in configuration file %s\n", rc_file);
        return exit_ended;
    }
    if (check_only) {
        show_setup(setup);
        return exit_usage;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    bridge b(setup.cfg, std::move(setup.tags), std::move(setup.password));
    b.run(stop_requested);
    return exit_ended;
}
