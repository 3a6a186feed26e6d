// fetch DB|DX N START COUNT: one read, printed on one line.
#include <vector>

#include "cli_exit.h"
#include "cli_options.h"
#include "cli_output.h"
#include "cli_verb.h"
#include "qx7_client.h"
#include "verb_data.h"

namespace {

int run(const cli_request& req, unsigned char handle, FILE* out, cli_failure& f)
{
    // COUNT is in bytes, so this is exactly the room the fetch fills.
    std::vector<uint8_t> buf(static_cast<size_t>(req.count));
    int rc = qx7m_fetch(cli_server, handle, buf.data(), req.block_type,
                        static_cast<unsigned short>(req.db), req.start, req.count,
                        static_cast<unsigned char>(req.cpu), req.timeout_s);
    // A fetch reports success as 1, so 0 is treated as a failure here too.
    if (rc != 1) return job_failed(req, handle, rc, f);
    print_line(out, format_data(req, buf.data(), req.count));
    return exit_ok;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; without extern the table in
// cli_verbs.cpp could not link to this entry.
extern const cli_verb verb_fetch = {
    .name = "fetch",
    .usage = "       qxcli RC fetch DB|DX N START COUNT [--cpu N] [--hex|--words|--json]\n",
    .options = opt_cpu | opt_hex | opt_words | opt_json,
    .takes = nullptr,
    .parse = parse_read_args,
    .needs_handle = true,
    .run = run,
};
