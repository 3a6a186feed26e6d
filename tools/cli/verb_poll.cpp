// poll DB|DX N START COUNT: the server fetches every period; one line per
// data set until --count sets or a stop signal.
#include <unistd.h>

#include "cli_exit.h"
#include "cli_options.h"
#include "cli_output.h"
#include "cli_verb.h"
#include "qx7_client.h"
#include "verb_data.h"

namespace {

int run(const cli_request& req, unsigned char handle, FILE* out, cli_failure& f)
{
    // The library copies each period's data here until the handle closes.
    static uint8_t dest[65536];
    // No data for a period plus the time-out: the poll has failed.
    int silence_s = req.timeout_s + req.every_ms / 1000 + 1;
    int rc = qx7m_poll(cli_server, handle, dest, req.block_type, static_cast<unsigned short>(req.db),
                       req.start, req.count, static_cast<unsigned char>(req.cpu), silence_s,
                       static_cast<uint64_t>(req.every_ms));
    if (rc != 0) return job_failed(req, handle, rc, f);
    long seen = 0;
    while (!cli_stop_requested) {
        unsigned char kind = 0;
        rc = qx7m_control(cli_server, handle, &kind);
        if (rc < 0) return job_failed(req, handle, rc, f);
        if (rc == 3) {
            print_line(out, format_data(req, dest, req.count));
            if (req.poll_count > 0 && ++seen >= req.poll_count) break;
        }
        usleep(10000);
    }
    return exit_ok;
}

}  // namespace

extern const cli_verb verb_poll = {
    .name = "poll",
    .usage = "       qxcli RC poll DB|DX N START COUNT [--every MS] [--count N] [--cpu N]\n"
             "                     [--hex|--words|--json]\n",
    .options = opt_cpu | opt_hex | opt_words | opt_json | opt_every | opt_count,
    .takes = nullptr,
    .parse = parse_read_args,
    .needs_handle = true,
    .run = run,
};
