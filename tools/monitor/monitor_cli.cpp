/*
 * Turns the command line into one action and holds the texts that answer the actions other than a
 * normal run. The parser prints nothing itself: it hands back the action and the rc-file name, and
 * the caller picks the text to print and the exit status. The functions share no state.
 */
#include "monitor_cli.h"

#include <cstdio>
#include <cstring>

#include "monitor_texts.h"

// The result points into argv0 and is not a copy, so it lives as long as argv0 does.
// "/usr/bin/qx512_kill" gives "qx512_kill"; a name without a slash comes back whole.
const char* monitor_base_name(const char* argv0)
{
    const char* slash = strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

monitor_action monitor_parse_args(int argc, char** argv, const char** rc_file)
{
    *rc_file = "./qx512.rc";
    if (argc > 2) return MON_USAGE;
    if (argc < 2) return MON_RUN;
    const char* arg = argv[1];
    if (strcmp(arg, "--help") == 0) return MON_HELP;
    if (strcmp(arg, "--version") == 0) return MON_LONG_VERSION;
    // A lone "-" ends here too, since its second character is the terminator and not 'v'. Reading
    // arg[2] is in bounds because arg[1] is known to be 'v' by then.
    if (arg[0] == '-') {
        if (arg[1] != 'v') return MON_USAGE;
        if (arg[2] == '\0') return MON_VERSION;
    }
    *rc_file = arg;  // "-vv" and longer are file names
    return MON_RUN;
}

void monitor_print_usage()
{
    puts("\nINVALID PARAMETERS.\nUSAGE:");
    puts("qx512_sermon <rc-file>    to start sermon");
    puts("qx512_sermon -v           getting informations about qx512_sermon\n\n");
}

void monitor_print_version()
{
    const char* title = "* qx512_sermon     Server Monitor for the qx*_servers *";
    char stars[128];
    size_t n = strlen(title);
    memset(stars, '*', n);
    // memset writes no terminator. The title must stay below 128 characters for this byte to fit
    // in stars.
    stars[n] = '\0';
    puts(stars);
    puts(title);
    puts(stars);
    puts("USAGE:");
    puts("qx512_sermon <rc-file>  to start sermon");
    puts("qx512_kill <rc-file>    to send a kill-signal to the server, which");
    puts("                        ownes the <rc-file>");
    puts("qx512_sermon -v         getting informations about sermon\n");
    puts("This version:");
    printf("'qx512_sermon' for %2iBit Intel or AMD systems\n\n", 64);
    printf("Version %s compiled at %s\n\n", monitor_version, monitor_date);
}

void monitor_print_help(const char* name)
{
    printf("usage: qx512_sermon [<rc-file>]   the monitor (default ./qx512.rc)\n"
           "       qx512_kill <rc-file>       ask the server of <rc-file> to shut down\n"
           "       qx512_sermon -v            the version text\n"
           "       %s --help | --version\n"
           "Exit status: 0 after the monitor or qx512_kill did its work and for --help\n"
           "and --version, 1 when no server runs, 255 for a bad command line, a bad\n"
           "rc-file and after -v.\n",
           name);
}

void monitor_print_long_version(const char* name) { printf("%s %s (%s)\n", name, monitor_version, monitor_date); }
