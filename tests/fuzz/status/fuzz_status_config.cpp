// qx_status's rc-file through the reading loop the program runs (bytes as
// the open file), and the same lines as request methods and paths: any
// bytes, never a crash, every refused line with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "status_config.h"
#include "status_route.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = std::fopen("/dev/null", "w");
    const std::string text(reinterpret_cast<const char*>(data), size);
    status_config cfg;
    if (FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r")) {
        status_config_read_stream(f, "/etc/qx", cfg, sink);
        std::fclose(f);
    }
    if (cfg.servers.size() > status_max_servers) __builtin_trap();
    status_config_check(cfg);
    size_t start = 0;
    for (int number = 1; start < text.size() && number <= 200; ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(start, end - start).substr(0, 1023);
        const size_t blank = raw.find(' ');
        if (blank != std::string::npos) route_of(raw.substr(0, blank).c_str(), raw.c_str() + blank + 1);
        start = end + 1;
    }
    return 0;
}
