#include "cli_session.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "cli_exit.h"
#include "cli_verb.h"
#include "qx7_client.h"
#include "segment_layout.h"
#include "text_util.h"

namespace {

// Seconds of silence after which the server may take the job blocks of a
// qxcli that was killed: longer than any wait of this run.
long release_time_for(const cli_request& req)
{
    long s = 60 + req.timeout_s;
    s += 2L * (req.every_ms / 1000 + 1);  // a poll's periods
    return s;
}

bool process_gone(int pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

int cli_attach(const cli_request& req, cli_failure& f)
{
    // The probe tells at once what the library's attach would wait a
    // minute for, or would call "no segment".
    qx512_probe probe;
    const int state = qx512m_probe(req.rc_file.c_str(), &probe);
    char why[1024];
    qx512m_probe_text(req.rc_file.c_str(), &probe, why, sizeof why);
    switch (state) {
    case QX512_PROBE_RUNNING:
    case QX512_PROBE_STARTING:  // the library waits for it to come up
        break;
    case QX512_PROBE_NO_RIGHT: return refuse(f, why), exit_no_right;
    case QX512_PROBE_RC_FILE: return refuse(f, why), exit_usage;
    default: return refuse(f, why), exit_no_server;
    }
    int rc = qx7m_open_shm(cli_server, req.rc_file.c_str(), release_time_for(req));
    if (rc != 0) {
        failed_with(f, req, "attach " + text_escaped(req.rc_file), rc);
        return exit_for_attach_result(rc);
    }
    shm_header info{};
    static_assert(sizeof info >= QX512_INFO_SIZE);
    qx7m_svr_info(cli_server, &info);
    if (process_gone(info.server_pid)) {
        refuse(f, "no server running for " + text_escaped(req.rc_file) + " (server pid " +
                      std::to_string(info.server_pid) + " is gone, its segment is left)");
        return exit_no_server;
    }
    return exit_ok;
}

int cli_open_handle(const cli_request& req, unsigned char& handle, cli_failure& f)
{
    int h = qx7m_open_task(cli_server, req.timeout_s);
    if (h >= 0) {
        handle = static_cast<unsigned char>(h);
        return exit_ok;
    }
    failed_with(f, req, "open a job block", h);
    // A server that does not answer its mailbox is as good as stopped.
    return h == -99 ? exit_no_server : exit_for_job_result(h);
}

void cli_detach() { qx7m_close_shm(cli_server, 2); }
