// Attaching and detaching a server's segment.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "client_rc.h"
#include "client_state.h"
#include "late_blocks.h"
#include "rc_target.h"
#include "qx7_client.h"

namespace {

// Bounds the search in find_segment. With a pause of 100 ms between tries that is at most about
// 600 tries, and since the deadline is checked only after a failed try, there is at least one.
constexpr int64_t segment_wait_ms = 60000;

// Resets only this process's handle records; the job blocks in the segment are not touched. A
// job_block of -1 is what handle_open and the close loop take as closed, because 0 is a valid
// block number.
void close_all_handles(qx512_cstruct& s)
{
    for (auto& h : s.handles) {
        h.job_block = -1;
        h.kind = 0;
        h.state = -1;
        h.dest = nullptr;
        h.dest_count = 0;
        h.timer_armed = 0;
    }
}

// Clearing both fields makes handle_open refuse handles that still hold block numbers of the old
// segment, so an attach that fails after this point leaves the slot plainly detached. An
// unattached slot passes through without a shmdt.
void forget_segment(qx512_cstruct& s)
{
    if (s.segment) shmdt(s.segment);
    s.segment = nullptr;
    s.attached = 0;
}

// The segment carries the shutdown marks of its server.
bool left_by_shutdown(int id)
{
    void* p = shmat(id, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) return false;  // the attach proper reports it
    const bool dead = server_shut_down(static_cast<shm_segment*>(p));
    shmdt(p);
    return dead;
}

// Finds the segment of the slot's name file: its id, or ATTACH_NO_SEGMENT
// when none came within the wait, ATTACH_OLD_SERVER when only a segment of
// an old server exists.
int find_segment(qx512_cstruct& s, long shmkey)
{
    call_timer deadline(segment_wait_ms);
    bool retried = false;
    for (;;) {
        // The key is made again on every try: the key file may appear later.
        key_t key = rc_segment_key(s.name_file, shmkey);
        if (key != -1) {
            int id = shmget(key, shm_size, 0644);
            // A segment whose server has shut down goes within seconds and
            // its successor makes a new one: that one is waited for. Only
            // when none comes is the dead one attached (its calls say -100).
            if (id >= 0 && left_by_shutdown(id) && !deadline.expired()) {
                sleep_ms(100);
                retried = true;
                continue;
            }
            if (id >= 0) {
                if (retried) sleep_ms(1000);  // the server may still be initialising it
                return id;
            }
            // A segment whose mode or group shuts us out stays so: no waiting.
            if (errno == EACCES) {
                if (debug) std::perror("QX7-Client get");
                return ATTACH_NO_SEGMENT;
            }
            if (debug) {
                std::perror("QX7-Client get");
                std::printf("qx7_client:get_qx_shm(): qxshm_key = 0x%x size = %i shmname %s\n",
                            static_cast<unsigned>(key), shm_size, s.name_file);
            }
            int old_id = shmget(key, shm_old_size, 0644);
            if (old_id >= 0) {
                if (debug) std::printf(" FEHLER:qxshm_id = %i\n", old_id);
                sleep_ms(100);
                return ATTACH_OLD_SERVER;
            }
        } else if (debug) {
            std::perror("QX7-Client get");
        }
        if (deadline.expired()) return ATTACH_NO_SEGMENT;
        sleep_ms(100);
        retried = true;
    }
}

int open_shm(int server, const char* rcfile, long release_s, bool check_rights)
{
    if (!server_number_ok(server)) return RET_BAD_SERVER;
    qx512_cstruct& s = qx512_cstruct_array[server];
    std::snprintf(s.serial_device, sizeof s.serial_device, "%s", "/dev/ttyS1");
    s.name_file[0] = '\0';
    s.lowest_db = 2;
    if (debug) std::printf("Auswertung rc-file %s..\n", rcfile ? rcfile : "");

    long shmkey = 0;
    int rc = client_read_rc(s, rcfile, check_rights, &shmkey);
    if (rc != 0) return rc;

    if (debug) std::printf("Auswertung rc-file Ende\nget_shm ..\n");
    // A second attach of the same slot replaces the first one.
    forget_segment(s);

    int id = find_segment(s, shmkey);
    if (id < 0) return id;
    void* p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
        std::perror("QX7-Client shmat");
        return ATTACH_NO_SEGMENT;
    }
    if (debug) std::printf("get_qx_shm ENDE\n");
    s.segment = p;
    s.attached = 1;
    s.own_pid = getpid();
    close_all_handles(s);
    late_blocks_forget(server);
    s.release_time = release_s;
    if (debug) std::printf("qx512_open_shm ende\n");
    return 0;
}

// Translates only the four codes of the attach itself: a missing rc-file, -1 inside open_shm,
// leaves as RET_RC_NOT_FOUND. The default passes on 0, RET_BAD_SERVER and RET_RC_NOT_READABLE,
// which already have their final form.
int map_qx7(int rc)
{
    switch (rc) {
    case ATTACH_RC_NOT_FOUND: return RET_RC_NOT_FOUND;
    case ATTACH_RC_BAD: return RET_RC_BAD;
    case ATTACH_NO_SEGMENT: return RET_NO_SEGMENT;
    case ATTACH_OLD_SERVER: return RET_OLD_SERVER;
    default: return rc;
    }
}

}  // namespace

extern "C" {

int qx512m_open_shm(int server, const char* rcfile, long release_s)
{
    return open_shm(server, rcfile, release_s, false);
}

int qx7m_open_shm(int server, const char* rcfile, long release_s)
{
    return map_qx7(open_shm(server, rcfile, release_s, true));
}

// The handles are closed while the segment is still mapped; forget_segment must come after the
// loop. A handle that fails to close does not stop the others, and the last error wins: if handles
// 3 and 7 fail, the code of 7 is returned. A slot that is not attached gives 0, so closing twice
// is no error.
int qx512m_close_shm(int server, int timeout_s)
{
    if (!server_number_ok(server)) return RET_BAD_SERVER;
    qx512_cstruct& s = qx512_cstruct_array[server];
    if (!s.attached) return 0;
    late_blocks_at_detach(server, timeout_s);
    int last_error = 0;
    for (int h = 0; h < QX512_MAX_HANDLES; ++h) {
        if (s.handles[h].job_block < 0) continue;
        if (debug) std::printf("Schliessen von Auftrag %i\n", h);
        int rc = qx512m_close_auftr(server, static_cast<unsigned char>(h), timeout_s);
        if (rc < 0) last_error = rc;
    }
    forget_segment(s);
    close_all_handles(s);
    return last_error;
}

int qx7m_close_shm(int server, int timeout_s) { return qx512m_close_shm(server, timeout_s); }

}  // extern "C"
