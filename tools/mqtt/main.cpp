// qx_mqtt: PLC tags of the gateway servers on an MQTT broker.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge.h"
#include "bridge_setup.h"
#include "service_notify.h"
#include "tool_command_line.h"

namespace {

// Set by the signal handler and handed to run() at the end of main. The handler does nothing but
// this store, since little else, printf included, may be called from a signal handler.
std::atomic<bool> stop_requested{false};

void on_stop_signal(int) { stop_requested.store(true); }

void help()
{
    std::printf(
        "usage: qx_mqtt [-v|--check] <rc-file>\n"
        "       qx_mqtt --help | --version\n"
        "PLC tags of the qx gateway servers on an MQTT broker.\n"
        "  -v, --check  check the rc-file, the password file and the tag files, show what\n"
        "               would be done, and stop\n"
        "  -h, --help   this text\n"
        "  --version    the version\n"
        "Relative paths in the rc-file are read against the rc-file's folder.\n"
        "Exit status: 0 good (also an end by SIGTERM or SIGINT), 1 bad rc-file or\n"
        "a file it names, 2 bad command line, 3 the broker connection cannot be set up.\n");
}

// Runs only after a load without errors. It names the user but leaves out the password.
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
    // The flag adds 1 for a writable tag and 0 for others.
    for (const auto& t : s.tags) writable += t.writable;
    std::printf("tags               %zu (%d writable) in %zu groups of one server and interval\n",
                s.tags.size(), writable, count_poll_groups(s.tags));
}

}  // namespace

int main(int argc, char** argv)
{
    service_notify_init();
    tool_command_line cl = parse_tool_command_line(argc, argv);
    // Help, version and usage errors end here, before any file is read; serve and check go on to
    // the same load.
    switch (cl.action) {
    case tool_command_line::help: help(); return tool_exit_ok;
    case tool_command_line::version: print_tool_version("qx_mqtt"); return tool_exit_ok;
    case tool_command_line::usage_error: print_tool_usage_error("qx_mqtt", cl); return tool_exit_usage;
    case tool_command_line::serve:
    case tool_command_line::check: break;
    }
    const char* rc_file = cl.rc_file.c_str();
    bridge_setup setup;
    std::vector<std::string> errors;
    bool ok = load_bridge_setup(rc_file, setup, errors);
    // The load gathers faults instead of stopping at the first bad tag file, so one run can show
    // several.
    for (const auto& e : errors) std::printf("%s\n", e.c_str());
    if (!ok) {
        std::printf("qx_mqtt: error in configuration file %s\n", rc_file);
        return tool_exit_bad_config;
    }
    // A check ends before signal handlers are set and the bridge is built.
    if (cl.action == tool_command_line::check) {
        show_setup(setup);
        return tool_exit_ok;
    }
    struct sigaction sa {};
    // sa_flags stays 0, so without SA_RESTART a blocking call can return early with EINTR when a
    // stop signal comes.
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a connection the other side has closed then fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    // The tags and the password are given away here, so setup must not be read for them
    // afterwards. It is declared before b and therefore outlives it, which keeps references to
    // setup.cfg valid.
    bridge b(setup.cfg, std::move(setup.tags), std::move(setup.password));
    return b.run(stop_requested) == 0 ? tool_exit_ok : tool_exit_no_start;
}
