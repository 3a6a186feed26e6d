// qx_plcemu: plays a PLC for the servers, without a PLC. The first
// argument picks the emulator; the rest is that emulator's command line.
#include <cstdio>
#include <cstring>
#include <vector>

#include "plcemu_modes.h"
#include "tool_command_line.h"

namespace {

bool asks_for(const char* what, int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], what) || (what[2] == 'h' && !std::strcmp(argv[i], "-h"))) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(plcemu_usage(), stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(plcemu_usage(), stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        print_tool_version("qx_plcemu");
        return 0;
    }
    const plcemu_mode* mode = find_plcemu_mode(argv[1]);
    if (!mode) {
        std::fprintf(stderr, "qx_plcemu: unknown mode %s\n", argv[1]);
        std::fputs(plcemu_usage(), stderr);
        return 2;
    }
    if (asks_for("--help", argc - 2, argv + 2)) {
        std::fputs(mode->usage, stdout);
        return 0;
    }
    if (asks_for("--version", argc - 2, argv + 2)) {
        print_tool_version("qx_plcemu");
        return 0;
    }
    // The mode's name stands as the emulator's program name, then its
    // defaults, then what the user gave.
    std::vector<char*> args{argv[1]};
    for (const char* const* d = mode->defaults; *d; ++d) args.push_back(const_cast<char*>(*d));
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return mode->run(count, args.data());
}
