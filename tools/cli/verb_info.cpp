// info: the server's identity and its PLC links from the segment.
#include "cli_exit.h"
#include "cli_options.h"
#include "cli_output.h"
#include "cli_verb.h"
#include "qx7_client.h"

namespace {

bool parse(const std::vector<std::string>& args, cli_request&, cli_failure& f)
{
    if (!args.empty()) return refuse(f, "info takes no arguments, got '" + args[0] + "'");
    return true;
}

int run(const cli_request& req, unsigned char, FILE* out, cli_failure& f)
{
    char info[QX512_INFO_SIZE];
    int rc = qx7m_svr_info(cli_server, info);
    if (rc != 0) {
        failed_with(f, req, "info", rc);
        return exit_for_job_result(rc);
    }
    char version[8];
    std::fputs(format_info(info, qx7_version(version), req.format).c_str(), out);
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
