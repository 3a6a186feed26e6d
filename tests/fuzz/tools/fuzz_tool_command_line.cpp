// libFuzzer target over the command line of qx_status and qx_mqtt, and the
// emulators' "--name=value" reading: arguments separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gnu_long_options.h"
#include "tool_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args{"qx_status"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    gnu_long_options split(argc, argv.data());
    if (split.argc() < argc || split.argv()[split.argc()] != nullptr) __builtin_trap();

    const tool_command_line c = parse_tool_command_line(argc, argv.data());
    const bool runs = c.action == tool_command_line::serve || c.action == tool_command_line::check;
    if (runs && c.rc_file.empty()) __builtin_trap();
    if (c.action == tool_command_line::usage_error && c.error.empty()) __builtin_trap();
    return 0;
}
