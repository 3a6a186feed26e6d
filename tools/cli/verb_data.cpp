/*
 * Holds what the data verbs have in common: the argument check that fills the request before a
 * run, the output of a line, and the path from a failed job's return code to a message and an exit
 * status.
 */
#include "verb_data.h"

#include "cli_address.h"
#include "cli_exit.h"
#include "cli_verb.h"
#include "qx7_client.h"

int job_failed(const cli_request& req, unsigned char handle, int rc, cli_failure& f)
{
    // The status bytes are read from the attached server's handle table, so call this before
    // detaching.
    const qx512_handle_entry& e = getserver(cli_server)->handles[handle];
    failed_with(f, req, job_name(req), rc, e.status, e.kstatus);
    return exit_for_job_result(rc);
}

void print_line(FILE* out, const std::string& line)
{
    std::fprintf(out, "%s\n", line.c_str());
    // Output to a pipe is block buffered, so without the flush a reader would get poll's lines
    // late.
    std::fflush(out);
}

bool parse_read_args(const std::vector<std::string>& args, cli_request& req, cli_failure& f)
{
    const std::string verb = req.verb->name;
    if (args.size() < 4) return refuse(f, verb + " needs DB|DX N START COUNT");
    if (!parse_address(args, req, f)) return false;
    if (args.size() > 4) return refuse(f, verb + ": unexpected argument '" + args[4] + "'");
    if (!parse_count(args[3], req, f)) return false;
    // COUNT is in bytes and a word takes two, so 5 is refused.
    if (req.format == cli_format::words && req.count % 2 != 0)
        return refuse(f, "--words needs an even COUNT");
    return true;
}
