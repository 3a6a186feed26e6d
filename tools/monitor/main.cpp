// qx512_sermon: shows a server's segment on one curses screen and can order
// the server to shut down. Started as qx512_kill it only sends that order.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor_cli.h"
#include "monitor_rc.h"
#include "monitor_screen.h"
#include "monitor_segment.h"
#include "rc_target.h"
#include "std_descriptors.h"
#include "text_util.h"

// Settles the arguments, reads the configuration file and only then attaches the segment, because
// the key file comes from the configuration. The program's base name then decides between storing
// the shutdown request and running the screen. stop ends a failed start with exit status -1 and
// prints its reason only when cfg.debug is above 0; when the file cannot be opened, that is still
// the default of monitor_config.
[[noreturn]] static void stop(const char* reason, const monitor_config& cfg)
{
    if (cfg.debug > 0) {
        printf("\n++++++ qx512_sermon: %s", reason);
        printf("\n++++++ qx512_sermon: -> shutdown started");
        printf("\n++++++ qx512_sermon: ENDED ++++++\n");
    }
    fflush(stdout);
    exit(-1);
}

int main(int argc, char** argv)
{
    std_descriptors_ensure_open();
    if (argc < 1 || argv[0] == nullptr) {
        puts("QX512-sermon hat keinen Namen");
        return -1;
    }
    const char* name = monitor_base_name(argv[0]);
    const char* rc_file = nullptr;
    const monitor_action action = monitor_parse_args(argc, argv, &rc_file);
    // Answered alone, as every tool answers them.
    if (action == MON_HELP || action == MON_LONG_VERSION) {
        if (action == MON_HELP) monitor_print_help(name);
        else monitor_print_long_version(name);
        return 0;
    }
    printf("QX512-sermon called as  %s\n\n", name);

    switch (action) {
    case MON_USAGE: monitor_print_usage(); return -1;
    case MON_VERSION: monitor_print_version(); return -1;
    case MON_RUN:
    case MON_HELP:
    case MON_LONG_VERSION: break;
    }

    monitor_config cfg;
    printf("++++++ qx512_sermon:[2] reading configurations file \"%s\" ...\n", text_escaped(rc_file).c_str());
    // A FIFO or a device in place of the rc-file would hang the reading.
    int why = 0;
    FILE* f = rc_open(rc_file, O_RDONLY, &why);
    if (f == nullptr) {
        printf("\n+++++++ qx512_sermon:[3] file \"%s\"not found\n", text_escaped(rc_file).c_str());
        if (why != RC_OPEN_MISSING) printf("+++++++ qx512_sermon: %s\n", rc_open_text(why));
        stop("no configurations file", cfg);
    }
    if (monitor_read_rc(f, rc_file, cfg, stdout) != 0) stop("[4] error in configurations file", cfg);

    shm_segment* seg = monitor_attach(monitor_key_file(cfg), cfg.target.shmkey);
    if (strcmp(name, "qx512_kill") == 0) {
        printf("\nSende dem Server den Shutdown-Befehl\n");
        shm_store(seg->snap.shutdown_req, 1);
        monitor_detach(seg);
        return 0;
    }
    fflush(stdout);
    return monitor_run_screen(seg, cfg);
}
