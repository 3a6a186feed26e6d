// Any text as rc-file lines for qxtcp_server's keywords: every line is
// reported or taken, and the link table keeps its texts terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "log.h"
#include "rc_lines_feed.h"
#include "rc_reader.h"
#include "tcp_keywords.h"
#include "tcp_link_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        log_to_stdout = 0;
        ready = true;
    }
    rc_settings_reset();
    ipag_reset_all();
    rc_register_keywords(tcp_keywords, tcp_keyword_count);
    Debuglevel = 1;
    feed_rc_lines(data, size);
    for (const auto& p : ipag_table) {
        if (std::memchr(p.plc_name, 0, sizeof p.plc_name) == nullptr) __builtin_trap();
        if (std::memchr(p.tsaps.local_tsap_write, 0, sizeof p.tsaps.local_tsap_write) == nullptr) __builtin_trap();
        if (std::memchr(p.tsaps.local_tsap_fetch, 0, sizeof p.tsaps.local_tsap_fetch) == nullptr) __builtin_trap();
    }
    return 0;
}
