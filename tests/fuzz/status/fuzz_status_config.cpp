// qx_status's rc-file lines and the request routing: any bytes, never a
// crash, every refused line with a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "status_config.h"
#include "status_route.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    status_config cfg;
    size_t start = 0;
    for (int number = 1; start <= text.size() && number <= 200; ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(start, end - start).substr(0, 1023);
        rc_parsed_line line;
        rc_tokenize(raw.c_str(), number, &line);
        status_config_line(line, "/etc/qx", cfg);
        // The same bytes as a request's method and path.
        const size_t blank = raw.find(' ');
        if (blank != std::string::npos) route_of(raw.substr(0, blank).c_str(), raw.c_str() + blank + 1);
        start = end + 1;
    }
    if (cfg.servers.size() > status_max_servers) __builtin_trap();
    status_config_check(cfg);
    return 0;
}
