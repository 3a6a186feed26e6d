// qxcli: one fetch, write, poll or server query through the client
// library, for shell scripts. Exit status 0 success, 1 PLC or line error,
// 2 usage or configuration error, 3 server not running.
#include <signal.h>

#include <cstdio>
#include <string>

#include "cli_args.h"
#include "cli_exit.h"
#include "cli_jobs.h"
#include "cli_session.h"
#include "cli_tag_verbs.h"

namespace {

// Setting a volatile sig_atomic_t is all that is done here, since a handler may not call stdio or
// allocate memory.
void on_stop_signal(int) { cli_stop_requested = 1; }

void catch_stop_signals()
{
    // The braces zero sa_flags, so SA_RESTART is off and an interrupted blocking call returns
    // early instead of being resumed.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

int fail(int status, const std::string& error)
{
    std::fprintf(stderr, "qxcli: %s\n", error.c_str());
    return status;
}

// Values for a write from standard input, at most what fits a job as text.
bool read_stdin_values(cli_request& req, std::string& error)
{
    constexpr size_t limit = 1 << 20;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        text.append(buf, n);
        // The size is tested after each append, so text can pass the limit by at most one buffer
        // (4096 bytes); exactly 1048576 bytes are still accepted.
        if (text.size() > limit) return error = "more than 1 MiB of values on standard input", false;
    }
    return finish_write_data(req, text, error);
}

// Once cli_attach has succeeded, each way out goes through cli_detach. The info verb branches off
// early because it needs no job handle.
int run(const cli_request& req, std::string& error)
{
    int status = cli_attach(req, error);
    if (status != exit_ok) return status;
    if (req.verb == cli_verb::info) {
        status = run_info(req, stdout, error);
        cli_detach();
        return status;
    }
    unsigned char handle = 0;
    status = cli_open_handle(req, handle, error);
    if (status == exit_ok) {
        // Until the handle is open the signals keep the action the process started with; from here
        // on they only set the flag.
        catch_stop_signals();
        switch (req.verb) {
        case cli_verb::fetch: status = run_fetch(req, handle, stdout, error); break;
        case cli_verb::write: status = run_write(req, handle, error); break;
        case cli_verb::poll: status = run_poll(req, handle, stdout, error); break;
        case cli_verb::info: break;
        }
    }
    cli_detach();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    int tag_status = 0;
    // The tag verbs see the command line first; true means the line was theirs and tag_status is
    // the final exit status.
    if (run_tag_verbs(argc, argv, tag_status)) return tag_status;
    cli_request req;
    std::string error;
    switch (parse_command_line(argc, argv, req, error)) {
    case parse_outcome::help:
        std::fputs(cli_usage, stdout);
        std::fputs(cli_tag_usage, stdout);
        return exit_ok;
    case parse_outcome::bad: return fail(exit_usage, error + " (qxcli --help shows the usage)");
    case parse_outcome::run: break;
    }
    // Standard input is read and checked before run attaches, so a bad value ends with exit_usage
    // before the server is involved.
    if (req.data_from_stdin && !read_stdin_values(req, error)) return fail(exit_usage, error);
    int status = run(req, error);
    return status == exit_ok ? exit_ok : fail(status, error);
}
