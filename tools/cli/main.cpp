// qxcli: one fetch, write, poll, read or write of typed tags, or server
// query through the client library, for shell scripts. Exit status 0
// success, 1 PLC or line error, 2 usage or configuration error, 3 server
// not running.
#include <signal.h>

#include <cstdio>
#include <string>

#include "cli_args.h"
#include "cli_exit.h"
#include "cli_output.h"
#include "cli_session.h"
#include "cli_verb.h"
#include "qx_version.h"
#include "verb_write.h"

namespace {

void on_stop_signal(int) { cli_stop_requested = 1; }

void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

int fail(const cli_request& req, int status, const cli_failure& f)
{
    report_failure(req, f, stderr);
    return status;
}

// Values for a write from standard input, at most what fits a job as text.
bool read_stdin_values(cli_request& req, cli_failure& f)
{
    constexpr size_t limit = 1 << 20;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        text.append(buf, n);
        if (text.size() > limit) return refuse(f, "more than 1 MiB of values on standard input");
    }
    return finish_write_data(req, text, f);
}

int run(const cli_request& req, cli_failure& f)
{
    int status = cli_attach(req, f);
    if (status != exit_ok) return status;
    unsigned char handle = 0;
    if (req.verb->needs_handle) status = cli_open_handle(req, handle, f);
    if (status == exit_ok) {
        catch_stop_signals();
        status = req.verb->run(req, handle, stdout, f);
    }
    cli_detach();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    cli_request req;
    cli_failure f;
    switch (parse_command_line(argc, argv, req, f)) {
    case parse_outcome::help: std::fputs(cli_usage().c_str(), stdout); return exit_ok;
    case parse_outcome::version:
        std::printf("qxcli " QX_VERSION_TEXT " (" QX_RELEASE_DATE ")\n");
        return exit_ok;
    case parse_outcome::bad:
        f.message += " (qxcli --help shows the usage)";
        return fail(req, exit_usage, f);
    case parse_outcome::run: break;
    }
    if (req.data_from_stdin && !read_stdin_values(req, f)) return fail(req, exit_usage, f);
    int status = run(req, f);
    return status == exit_ok ? exit_ok : fail(req, status, f);
}
