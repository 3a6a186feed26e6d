/*
 * Finds out whether the server behind an rc-file can be reached, and puts the answer into words.
 * The probe goes from the file to the key, from the key to the segment and from its header to the
 * process, and returns at the first step that settles the state. The text function works from that
 * record and the file's name, so what the probe stored before it stopped decides the wording.
 */
#include "rc_probe.h"

#include <grp.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rc_target.h"
#include "segment_layout.h"
#include "text_util.h"

namespace {

// Owner and mode of segment id from /proc/sysvipc/shm, which lists every
// segment whatever its rights; false when it is not there.
bool segment_owner(int id, long* gid, unsigned* mode)
{
    FILE* f = std::fopen("/proc/sysvipc/shm", "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    // The heading line does not scan as nine values and is passed over, as are lines with another
    // id; the count bounds the loop.
    for (int n = 0; n < 100000 && !found && std::fgets(line, sizeof line, f); ++n) {
        long key = 0, shmid = 0, g = 0;
        unsigned perms = 0;
        unsigned long size = 0;
        long cpid = 0, lpid = 0, nattch = 0, uid = 0;
        if (std::sscanf(line, "%ld %ld %o %lu %ld %ld %ld %ld %ld", &key, &shmid, &perms, &size, &cpid, &lpid,
                        &nattch, &uid, &g) == 9 &&
            shmid == id) {
            *gid = g;
            *mode = perms & 0777;
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

// Signal 0 is not delivered and only tests for the process; EPERM means that it exists but belongs
// to another user. The pid must be above 0, since kill takes 0 and negative numbers as process
// groups.
bool process_alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

extern "C" int rc_probe(const char* rc_file, int write_too, struct rc_probe_result* out)
{
    std::memset(out, 0, sizeof *out);
    out->key = -1;
    out->stats_key = -1;
    out->group = -1;
    rc_target t;
    int r = rc_target_read(rc_file, nullptr, &t, &out->bad_line);
    // Copied before the result is looked at: the read resets t first, so even an unreadable file
    // leaves a key file here, the default port.
    copy_bounded(out->key_file, rc_target_key_file(&t), sizeof out->key_file);
    out->shmkey = t.shmkey;
    if (r != 0) {
        out->reason = r;
        return out->state = RC_PROBE_RC_FILE;
    }
    const key_t key = rc_segment_key(out->key_file, t.shmkey);
    if (key == -1) {
        out->sys_errno = errno;
        return out->state = RC_PROBE_STOPPED;
    }
    out->key = static_cast<int>(key);
    out->stats_key = static_cast<int>(rc_stats_key(out->key_file, t.shmkey));

    // Asking for no rights finds the segment of any mode; asking for the
    // rights the caller needs tells whether it may use it.
    const int any = shmget(key, 0, 0);
    if (any == -1) {
        out->sys_errno = errno;
        return out->state = RC_PROBE_STOPPED;
    }
    // shmget fails with EACCES when the segment's mode does not grant the bits asked for. Another
    // error, such as ENOENT for a segment removed since the first call, counts as stopped.
    const int id = shmget(key, 0, write_too ? 0600 : 0400);
    if (id == -1) {
        out->sys_errno = errno;
        if (errno != EACCES) return out->state = RC_PROBE_STOPPED;
        // The id has to come from the call that asked for no rights, as the second call gave none.
        // A group that getgrgid does not know keeps only its number.
        if (segment_owner(any, &out->group, &out->mode) && out->group >= 0) {
            if (const group* g = getgrgid(static_cast<gid_t>(out->group)))
                copy_bounded(out->group_name, g->gr_name, sizeof out->group_name);
        }
        return out->state = RC_PROBE_NO_RIGHT;
    }
    struct shmid_ds ds;
    // The size is checked before the attach, so that the header read below lies inside the
    // mapping.
    if (shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < static_cast<size_t>(shm_size)) {
        out->sys_errno = EINVAL;  // a segment of another layout: no server of ours
        return out->state = RC_PROBE_STOPPED;
    }
    void* at = shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1)) {
        out->sys_errno = errno;
        return out->state = errno == EACCES ? RC_PROBE_NO_RIGHT : RC_PROBE_STOPPED;
    }
    const shm_header* h = &static_cast<const shm_segment*>(at)->hdr;
    out->server_pid = shm_load(h->server_pid);
    const bool shut_down = shm_load(h->com_ret) == RET_SHUTDOWN;
    shmdt(at);
    // The shutdown mark is tested before the pid, so a marked segment is reported as shut down
    // whether its pid is 0, alive or gone.
    if (shut_down) return out->state = RC_PROBE_SHUT_DOWN;
    if (out->server_pid == 0) return out->state = RC_PROBE_STARTING;
    return out->state = process_alive(out->server_pid) ? RC_PROBE_RUNNING : RC_PROBE_STOPPED;
}

extern "C" void rc_probe_text(const char* rc_file, const struct rc_probe_result* r, char* out, unsigned long size)
{
    char rc_shown[200];
    char key_shown[200];
    text_escaped(rc_shown, sizeof rc_shown, rc_file ? rc_file : "");
    text_escaped(key_shown, sizeof key_shown, r->key_file);
    switch (r->state) {
    case RC_PROBE_RUNNING:
        std::snprintf(out, size, "server for %s is running (pid %d)", rc_shown, r->server_pid);
        break;
    case RC_PROBE_STARTING:
        std::snprintf(out, size, "server for %s is starting", rc_shown);
        break;
    case RC_PROBE_SHUT_DOWN:
        std::snprintf(out, size, "server for %s has shut down", rc_shown);
        break;
    case RC_PROBE_NO_RIGHT: {
        char group[96];
        if (r->group_name[0])
            text_escaped(group, sizeof group, r->group_name);
        else if (r->group >= 0)
            std::snprintf(group, sizeof group, "%ld", r->group);
        else
            copy_bounded(group, "another", sizeof group);
        std::snprintf(out, size, "server for %s is running, but this user has no right to its segment "
                      "(group %s has)", rc_shown, group);
        break;
    }
    case RC_PROBE_RC_FILE:
        if (r->reason == RC_TARGET_BAD_LINE)
            std::snprintf(out, size, "rc-file %s: bad value in line %d", rc_shown, r->bad_line);
        else
            std::snprintf(out, size, "cannot read rc-file %s: %s", rc_shown, rc_open_text(r->reason));
        break;
    default:
        // A stopped server has three wordings: key -1 means that no key could be made, and
        // sys_errno says why; a pid above 0 came from a segment whose process is gone; in the
        // remaining cases the key file is named.
        if (r->key == -1)
            std::snprintf(out, size, "no server running for %s (key file %s: %s)", rc_shown, key_shown,
                          std::strerror(r->sys_errno));
        else if (r->server_pid > 0)
            std::snprintf(out, size, "no server running for %s (server pid %d is gone, its segment is left)",
                          rc_shown, r->server_pid);
        else
            std::snprintf(out, size, "no server running for %s (no segment for key file %s)", rc_shown, key_shown);
        break;
    }
}
