// libFuzzer target over the command line of qx_status and qx_mqtt, and the
// emulators' "--name=value" reading: arguments separated by NUL bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_argv.h"
#include "gnu_long_options.h"
#include "tool_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_argv cl("qx_status", data, size, 64);
    std::vector<char*>& argv = cl.argv;
    const int argc = cl.argc();

    gnu_long_options split(argc, argv.data());
    if (split.argc() < argc || split.argv()[split.argc()] != nullptr) __builtin_trap();

    const tool_command_line c = parse_tool_command_line(argc, argv.data());
    const bool runs = c.action == tool_command_line::serve || c.action == tool_command_line::check;
    if (runs && c.rc_file.empty()) __builtin_trap();
    if (c.action == tool_command_line::usage_error && c.error.empty()) __builtin_trap();
    return 0;
}
