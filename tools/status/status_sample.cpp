/*
 * Takes a read-only snapshot of one server through System V shared memory. sample_server probes
 * the rc-file, attaches the segment and, if it can, the statistics area, has sample_from copy both
 * into a server_sample, then detaches them. sample_from makes no liveness check itself: the caller
 * passes the answer in, so it also works on plain memory.
 */
#include "status_sample.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "rc_probe.h"
#include "rc_target.h"
#include "server_stats_read.h"
#include "text_util.h"

namespace {

// Signal 0 delivers nothing and only tests existence; EPERM means the process exists under another
// user. Zero and negative pids would address process groups, hence the first test.
bool alive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// src may lack a terminator, as n bounds the read; size must be at least 1. "abc  " becomes "abc".
void copy_text(char* dst, size_t size, const char* src, size_t n)
{
    size_t k = 0;
    for (; k + 1 < size && k < n && src[k] != '\0'; ++k) dst[k] = src[k];
    // The header pads the program name with blanks.
    while (k > 0 && dst[k - 1] == ' ') --k;
    dst[k] = '\0';
}

}  // namespace

server_sample sample_from(const shm_header* hdr, const void* stats, size_t stats_size, bool pid_alive)
{
    server_sample s;
    if (hdr == nullptr) return s;
    s.segment = true;
    s.pid = shm_load(hdr->server_pid);
    const int8_t com_ret = shm_load(hdr->com_ret);
    s.up = s.pid > 0 && pid_alive && com_ret != RET_SHUTDOWN;
    copy_text(s.program, sizeof s.program, hdr->server_name, sizeof hdr->server_name);
    copy_text(s.version, sizeof s.version, hdr->server_version, sizeof hdr->server_version);
    s.max_links = shm_load(hdr->max_links);
    for (int k = 0; k < shm_max_links; ++k) {
        const link_status_entry& e = hdr->link_status[k];
        s.links[k].time_up = shm_load(e.time_up);
        s.links[k].time_down = shm_load(e.time_down);
        s.links[k].write_jobs = shm_load(e.write_jobs);
        s.links[k].fetch_jobs = shm_load(e.fetch_jobs);
        s.links[k].link_kind = shm_load(e.link_kind);
    }
    // Figures count only from the area of the server now running: a stale
    // area (a killed server's) or a stranger's says nothing about it.
    if (s.up && stats != nullptr && stats_area_copy(stats, stats_size, &s.stats) == STATS_READ_OK)
        s.figures = s.stats.server_pid == s.pid;
    return s;
}

server_sample sample_server(const std::string& rc_file)
{
    server_sample s;
    // Reading is all qx_status needs; the probe's look is the liveness rule
    // every program follows, the sample then reads what it found.
    rc_probe_result probe;
    const int state = rc_probe(rc_file.c_str(), 0, &probe);
    rc_probe_text(rc_file.c_str(), &probe, s.why, sizeof s.why);
    s.probe_state = state;
    if (state != RC_PROBE_RUNNING && state != RC_PROBE_STARTING && state != RC_PROBE_SHUT_DOWN) return s;
    // Size 0 without IPC_CREAT finds an existing segment and never creates one.
    const int id = shmget(probe.key, 0, 0400);
    struct shmid_ds ds;
    // A segment shorter than the layout would let the header reads run past its end.
    if (id == -1 || shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < static_cast<size_t>(shm_size)) return s;
    void* seg = shmat(id, nullptr, SHM_RDONLY);
    if (seg == reinterpret_cast<void*>(-1)) return s;
    const shm_header* hdr = &static_cast<const shm_segment*>(seg)->hdr;
    const int32_t pid = shm_load(hdr->server_pid);

    void* st = nullptr;
    size_t st_size = 0;
    // The statistics are optional: on any failure here st stays null and the sample goes out with
    // figures false.
    const int sid = probe.stats_key == -1 ? -1 : shmget(probe.stats_key, 0, 0);
    struct shmid_ds sds;
    if (sid != -1 && shmctl(sid, IPC_STAT, &sds) == 0) {
        st = shmat(sid, nullptr, SHM_RDONLY);
        if (st == reinterpret_cast<void*>(-1)) st = nullptr;
        else st_size = sds.shm_segsz;
    }
    // sample_from returns a fresh sample, so the probe's words and state must be put back after
    // the assignment.
    const std::string why = s.why;
    s = sample_from(hdr, st, st_size, alive(pid));
    s.probe_state = state;
    copy_bounded(s.why, why.c_str(), sizeof s.why);
    if (st) shmdt(st);
    shmdt(seg);
    return s;
}

std::string status_key_file(const std::string& rc_file)
{
    rc_target t;
    return rc_target_read(rc_file.c_str(), nullptr, &t, nullptr) == RC_OPEN_OK ? rc_target_key_file(&t) : "";
}
