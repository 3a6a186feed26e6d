// What `qxcli RC info` shows: the server's identity, every defined PLC
// link with its state, its up and down times and its job counters, and the
// line-quality counters of the open job blocks, all from the segment.
#pragma once

#include <string>

#include "cli_request.h"

// The line-quality counters (Total and Alt of the monitor) summed over the
// open job blocks; the serial servers count there.
struct line_totals {
    long long tot_send = 0, tot_send_err = 0, tot_recv = 0, tot_recv_err = 0;
    long long old_send = 0, old_send_err = 0, old_recv = 0, old_recv_err = 0;
};

// header: the first 1024 bytes of the segment header (qx7m_svr_info's
// record); text or JSON (format json).
std::string format_info(const void* header, const line_totals& line, const char* library_version,
                        cli_format format);
