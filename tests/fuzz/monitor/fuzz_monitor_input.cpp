// libFuzzer target over what the monitor reads from outside: its command
// line (arguments separated by NUL bytes) and its rc-file. The first byte
// picks which.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor_cli.h"
#include "monitor_rc.h"

namespace {

FILE* sink = nullptr;

void command_line(const std::string& text)
{
    std::vector<std::string> args{"qx512_sermon"};
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* rc_file = nullptr;
    monitor_parse_args(static_cast<int>(args.size()), argv.data(), &rc_file);
    monitor_base_name(argv[1]);
}

void rc_file(std::string text)
{
    // fmemopen refuses an empty buffer; a lone line break reads the same.
    if (text.empty()) text = "\n";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    if (!f) return;
    monitor_config cfg;
    monitor_read_rc(f, "/etc/qx/mon.rc", cfg, sink);
    monitor_key_file(cfg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sink = std::fopen("/dev/null", "w");
    return sink ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0)
        command_line(text);
    else
        rc_file(text);
    return 0;
}
