/*
 * Carries out the four verbs on server 0 through the client library and turns result codes into
 * exit statuses. Fetch and write are one library call each, while a poll starts a repeating job
 * and then asks for its state until it fails, is stopped or has printed enough. The caller must
 * have attached and, except for info, opened the handle, which nothing here closes.
 */
#include "cli_jobs.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "cli_exit.h"
#include "cli_figures.h"
#include "cli_output.h"
#include "cli_session.h"
#include "qx7_client.h"
#include "segment_layout.h"

// The loop in run_poll reads this on each pass; volatile sig_atomic_t is the type that a signal
// handler may set.
volatile std::sig_atomic_t cli_stop_requested = 0;

namespace {

constexpr int server_nr = 0;

std::string job_name(const cli_request& req, const char* verb)
{
    return std::string(verb) + (req.block_type == 'X' ? " DX " : " DB ") + std::to_string(req.db) +
           " " + std::to_string(req.start);
}

// Reads the status words from the handle's entry in the segment, so it must run before the handle
// is closed or the server detached.
int job_failed(const cli_request& req, const char* verb, unsigned char handle, int rc,
               std::string& error)
{
    const qx512_handle_entry& e = getserver(server_nr)->handles[handle];
    error = job_name(req, verb) + ": " + result_text(req, rc, e.status, e.kstatus);
    return exit_for_job_result(rc);
}

// The flush lets a reader on a pipe see each poll line as it comes, not when the buffer fills.
void print_line(FILE* out, const std::string& line)
{
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

}  // namespace

int run_fetch(const cli_request& req, unsigned char handle, FILE* out, std::string& error)
{
    std::vector<uint8_t> buf(static_cast<size_t>(req.count));
    int rc = qx7m_fetch(server_nr, handle, buf.data(), req.block_type,
                        static_cast<unsigned short>(req.db), req.start, req.count,
                        static_cast<unsigned char>(req.cpu), req.timeout_s);
    // Success has its own code for each job: 1 for a fetch, 2 for a write, 0 for a poll that has
    // started.
    if (rc != 1) return job_failed(req, "fetch", handle, rc, error);
    print_line(out, format_data(req, buf.data(), req.count));
    return exit_ok;
}

int run_write(const cli_request& req, unsigned char handle, std::string& error)
{
    int rc = qx7m_write(server_nr, handle, req.data.data(), req.block_type,
                        static_cast<unsigned short>(req.db), req.start,
                        static_cast<int>(req.data.size()), static_cast<unsigned char>(req.cpu),
                        req.timeout_s);
    if (rc != 2) return job_failed(req, "write", handle, rc, error);
    return exit_ok;
}

// The poll still runs when this returns, as the handle stays open, so the buffer has to be static
// and not on the stack.
int run_poll(const cli_request& req, unsigned char handle, FILE* out, std::string& error)
{
    // The library copies each period's data here until the handle closes.
    static uint8_t dest[65536];
    // No data for a period plus the time-out: the poll has failed.
    int silence_s = req.timeout_s + req.every_ms / 1000 + 1;
    // With a time-out of 5 s and a period of 1500 ms, silence_s is 5 + 1 + 1 = 7; the last 1 makes
    // up for what the division drops.
    int rc = qx7m_poll(server_nr, handle, dest, req.block_type, static_cast<unsigned short>(req.db),
                       req.start, req.count, static_cast<unsigned char>(req.cpu), silence_s,
                       static_cast<uint64_t>(req.every_ms));
    if (rc != 0) return job_failed(req, "poll", handle, rc, error);
    long seen = 0;
    while (!cli_stop_requested) {
        unsigned char kind = 0;
        rc = qx7m_control(server_nr, handle, &kind);
        if (rc < 0) return job_failed(req, "poll", handle, rc, error);
        if (rc == 3) {
            print_line(out, format_data(req, dest, req.count));
            // Without a limit, seen is not counted at all; with a limit of 3 the loop ends right
            // after the third line.
            if (req.poll_count > 0 && ++seen >= req.poll_count) break;
        }
        usleep(10000);
    }
    return exit_ok;
}

int run_info(const cli_request& req, FILE* out, std::string& error)
{
    char info[QX512_INFO_SIZE];
    int rc = qx7m_svr_info(server_nr, info);
    if (rc != 0) {
        error = "info: " + result_text(req, rc);
        return exit_for_job_result(rc);
    }
    char version[8];
    shm_header head{};
    // Copies just the fields ahead of current_job; the rest of head stays zero.
    std::memcpy(&head, info, offsetof(shm_header, current_job));
    const std::string text = format_info(info, qx7_version(version), req.format);
    std::fputs(with_figures(text, req.rc_file, head.server_pid, req.format).c_str(), out);
    return exit_ok;
}
