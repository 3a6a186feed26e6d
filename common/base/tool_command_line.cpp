#include "tool_command_line.h"

#include <getopt.h>

#include <cstdio>

#include "qx_version.h"

tool_command_line parse_tool_command_line(int argc, char** argv)
{
    static const option longs[] = {
        {"check", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    tool_command_line c;
    bool check = false, help = false, version = false;
    // Each call reads its argv afresh and says nothing itself.
    optind = 0;
    opterr = 0;
    for (int o; (o = getopt_long(argc, argv, ":vh", longs, nullptr)) != -1;) {
        if (o == 'v') check = true;
        else if (o == 'h') help = true;
        else if (o == 'V') version = true;
        else {
            const char* arg = optind > 0 && optind <= argc && argv[optind - 1] ? argv[optind - 1] : "";
            // A long one ("--chek", "--help=x") is named as written.
            c.error = arg[0] == '-' && arg[1] == '-' ? std::string("bad option ") + arg
                                                     : std::string("unknown option -") + static_cast<char>(optopt);
            return c;
        }
    }
    if (help || version) {
        c.action = help ? tool_command_line::help : tool_command_line::version;
        return c;
    }
    if (optind >= argc) {
        c.error = "no rc-file named";
        return c;
    }
    if (argc - optind > 1) {
        c.error = "more than one rc-file named";
        return c;
    }
    c.rc_file = argv[optind];
    if (c.rc_file.empty()) {
        c.error = "an empty rc-file name";
        return c;
    }
    c.action = check ? tool_command_line::check : tool_command_line::serve;
    return c;
}

void print_tool_usage_error(const char* program, const tool_command_line& c)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, c.error.c_str(), program);
}

void print_tool_version(const char* program)
{
    std::printf("%s %s (%s)\n", program, QX_VERSION_TEXT, QX_RELEASE_DATE);
}
