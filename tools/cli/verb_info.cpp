// info: the server's identity and its PLC links from the segment, then its
// figures from the statistics area.
#include <cstddef>
#include <cstring>

#include "cli_exit.h"
#include "cli_figures.h"
#include "cli_info.h"
#include "cli_options.h"
#include "cli_verb.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "segment_layout.h"

namespace {

// The library sums them, as for the Python module.
line_totals line_of_open_blocks()
{
    // Zeroed first, so the totals are defined values even where the call fills nothing in.
    qx512_line_totals l{};
    qx512m_line_totals(cli_server, &l);
    line_totals t;
    t.tot_send = l.tot_send;
    t.tot_send_err = l.tot_send_err;
    t.tot_recv = l.tot_recv;
    t.tot_recv_err = l.tot_recv_err;
    t.old_send = l.old_send;
    t.old_send_err = l.old_send_err;
    t.old_recv = l.old_recv;
    t.old_recv_err = l.old_recv_err;
    return t;
}

// Options are already in the request by now, so whatever is left in args is a stray argument; the
// first one is named in the error.
bool parse(const std::vector<std::string>& args, cli_request&, cli_failure& f)
{
    if (!args.empty()) return refuse(f, "info takes no arguments, got '" + args[0] + "'");
    return true;
}

int run(const cli_request& req, unsigned char, FILE* out, cli_failure& f)
{
    char info[QX512_INFO_SIZE];
    int rc = qx7m_svr_info(cli_server, info);
    // Success is 0 here, unlike the fetch call, which returns 1.
    if (rc != 0) {
        failed_with(f, req, "info", rc);
        return exit_for_job_result(rc);
    }
    char version[8];
    shm_header head{};
    // Only the fields in front of current_job are copied; that one and those behind it stay zero,
    // so do not read them from head. The memcpy also avoids reading a plain char buffer through a
    // shm_header pointer, which could be misaligned.
    std::memcpy(&head, info, offsetof(shm_header, current_job));
    const std::string text = format_info(info, line_of_open_blocks(), qx7_version(version), req.format);
    // The text from the segment is complete before with_figures gets it, together with the
    // server's pid from the copied header.
    std::fputs(with_figures(text, req.rc_file, head.server_pid, req.format).c_str(), out);
    return exit_ok;
}

}  // namespace

extern const cli_verb verb_info = {
    .name = "info",
    .usage = "       qxcli RC info [--json]\n",
    .options = opt_json,
    .takes = nullptr,
    .parse = parse,
    .needs_handle = false,
    .run = run,
};
