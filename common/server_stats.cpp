#include "server_stats.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "log.h"
#include "process_alive.h"
#include "qx_version.h"
#include "rc_reader.h"
#include "segment_layout.h"
#include "server_stats_layout.h"
#include "server_stats_read.h"
#include "server_state.h"
#include "text_util.h"

namespace {

qx_stats_area* area = nullptr;
int area_id = -1;

// What the server remembers of each block's running job.
struct begun_job {
    int64_t t0_ns;
    uint8_t slot;  // command slot + 1; 0 none
    uint32_t count;
    bool from_plc;
};
begun_job begun[shm_auftr_blocks_anz];

int64_t clock_ns(clockid_t id)
{
    timespec ts;
    clock_gettime(id, &ts);
    // Widened before the multiplication, so a 32-bit tv_sec cannot overflow: 2 s and 5 ns give
    // 2000000005.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One writer: a relaxed load and store is the whole increment.
template <typename T, typename V>
void bump(T& field, V by)
{
    __atomic_store_n(&field, static_cast<T>(__atomic_load_n(&field, __ATOMIC_RELAXED) + by), __ATOMIC_RELAXED);
}
template <typename T, typename V>
void put(T& field, V value)
{
    __atomic_store_n(&field, static_cast<T>(value), __ATOMIC_RELAXED);
}

bool is_from_plc(uint8_t command)
{
    return command == CMD_FETCH || command == CMD_PRIO_FETCH || command == CMD_POLL;
}

// Who else holds the segment under key: a live server writing its figures
// there, or any process attached to a segment of another kind. Such a
// segment is never taken over; a stale one (its writer gone, or nobody
// attached) is.
bool held_by_other(int id, const shmid_ds& ds, stats_area_holder* holder)
{
    int pid = 0;
    char name[sizeof holder->name] = "";
    if (ds.shm_segsz == sizeof(qx_stats_area)) {
        void* at = shmat(id, nullptr, SHM_RDONLY);
        if (at == reinterpret_cast<void*>(-1)) return false;
        qx_stats_area a;
        if (stats_area_copy(at, ds.shm_segsz, &a) == STATS_READ_OK) {
            pid = a.server_pid;
            copy_bounded(name, a.server_name, sizeof name);
        }
        shmdt(at);
        if (pid == getpid() || !process_alive(pid)) return false;
    } else {
        if (ds.shm_nattch == 0) return false;
        pid = ds.shm_cpid;
    }
    if (holder) {
        holder->pid = pid;
        copy_bounded(holder->name, name, sizeof holder->name);
    }
    return true;
}

// The area under key: a new one, or a stale one of the right size taken
// over; a stale segment of another size (another layout, or not removed
// after a crash) goes and a new one is made. -1 on failure, -2 when
// another process holds it.
int get_area(key_t key, int mode, stats_area_holder* holder)
{
    for (int tries = 0; tries < 3; ++tries) {
        int id = shmget(key, 0, 0);
        if (id == -1) {
            id = shmget(key, sizeof(qx_stats_area), IPC_CREAT | IPC_EXCL | mode);
            if (id != -1 || errno != EEXIST) return id;
            continue;  // made by another server meanwhile: look at it
        }
        shmid_ds ds;
        if (shmctl(id, IPC_STAT, &ds) != 0) return -1;
        if (held_by_other(id, ds, holder)) return -2;
        if (ds.shm_segsz == sizeof(qx_stats_area)) return id;
        if (shmctl(id, IPC_RMID, nullptr) != 0) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Readers may read where the segment lets them; only the server writes.
int area_mode(int segment_mode) { return 0600 | (segment_mode & 044); }

int set_rights(int id, int mode, long gid)
{
    shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) return -1;
    ds.shm_perm.mode = static_cast<unsigned short>(mode);
    if (gid >= 0) ds.shm_perm.gid = static_cast<gid_t>(gid);
    return shmctl(id, IPC_SET, &ds);
}

}  // namespace

stats_made stats_area_create(const char* key_file, const char* name, uint16_t max_links,
                             const stats_area_rights& rights, stats_area_holder* holder)
{
    std::memset(begun, 0, sizeof begun);
    const key_t key = rc_stats_key(key_file, rc_shmkey);
    if (key == -1) return stats_made::none;
    if (holder) holder->key = key;
    const int mode = area_mode(rights.segment_mode);
    const int id = get_area(key, mode, holder);
    if (id == -2) return stats_made::held;
    if (id == -1) {
        log_printf('T', "no statistics area: %s\n", std::strerror(errno));
        return stats_made::none;
    }
    // A stale area keeps the rights of its last server until now.
    if (set_rights(id, mode, rights.gid) != 0) {
        log_printf('T', "no statistics area: %s\n", std::strerror(errno));
        shmctl(id, IPC_RMID, nullptr);
        return stats_made::none;
    }
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        log_printf('T', "no statistics area: %s\n", std::strerror(errno));
        return stats_made::none;
    }
    qx_stats_area* a = static_cast<qx_stats_area*>(at);
    // A reader sees the old magic go first, then all of the new area.
    __atomic_store_n(&a->magic, 0u, __ATOMIC_RELEASE);
    std::memset(reinterpret_cast<char*>(a) + sizeof a->magic, 0, sizeof *a - sizeof a->magic);
    a->layout_version = QX_STATS_LAYOUT_VERSION;
    a->area_size = sizeof *a;
    a->server_pid = static_cast<int32_t>(getpid());
    a->start_time_ns = clock_ns(CLOCK_REALTIME);
    copy_bounded(a->server_name, name, sizeof a->server_name);
    copy_bounded(a->version, QX_VERSION_TEXT, sizeof a->version);
    a->max_links = max_links;
    __atomic_store_n(&a->magic, QX_STATS_MAGIC, __ATOMIC_RELEASE);
    area = a;
    area_id = id;
    return stats_made::yes;
}

void stats_area_remove()
{
    if (area_id != -1) shmctl(area_id, IPC_RMID, nullptr);
    if (area) shmdt(area);
    area = nullptr;
    area_id = -1;
}

void stats_job_begin(int i)
{
    if (area == nullptr || i < 0 || i >= shm_auftr_blocks_anz || shm_base == nullptr) return;
    const auftr_block& b = shm_base->blocks[i];
    const uint8_t command = shm_load(b.command);
    const int32_t count = shm_load(b.count);
    const int slot = qx_stats_command_slot(command);
    // The slot is stored plus one, which keeps 0 free for "no job"; a count outside 1 to
    // shm_buffer_size becomes 0 and adds nothing to the byte totals.
    begun[i] = begun_job{clock_ns(CLOCK_MONOTONIC), static_cast<uint8_t>(slot + 1),
                         count > 0 && count <= shm_buffer_size ? static_cast<uint32_t>(count) : 0u,
                         is_from_plc(command)};
    bump(area->commands[slot].started, 1);
}

void stats_job_end(int i, int8_t code)
{
    if (area == nullptr || i < 0 || i >= shm_auftr_blocks_anz) return;
    if (begun[i].slot == 0) stats_job_begin(i);
    const begun_job j = begun[i];
    // Still 0 when stats_job_begin returned early, as it does while shm_base is null.
    if (j.slot == 0) return;
    begun[i].slot = 0;
    qx_stats_command& c = area->commands[j.slot - 1];
    int64_t ns = clock_ns(CLOCK_MONOTONIC) - j.t0_ns;
    if (ns < 0) ns = 0;
    // The signed code becomes an unsigned index: 1 counts in ended[1], -1 in ended[255].
    bump(c.ended[static_cast<uint8_t>(code)], 1);
    bump(c.buckets[qx_stats_bucket(static_cast<uint64_t>(ns))], 1);
    bump(c.latency_sum_ns, ns);
    if (code > 0) bump(j.from_plc ? area->bytes_from_plc : area->bytes_to_plc, j.count);
}

void stats_link_state(int cpu, bool defined, bool up, const char* plc)
{
    if (area == nullptr || cpu < 0 || cpu >= QX_STATS_PLCS) return;
    qx_stats_link& l = area->links[cpu];
    if (__atomic_load_n(&l.defined, __ATOMIC_RELAXED) != (defined ? 1u : 0u)) {
        // Readers copy whole words: a name half written only shows once.
        char name[sizeof l.plc] = {};
        copy_bounded(name, plc ? plc : "", sizeof name);
        // The whole field is stored, so a shorter name leaves no tail of a longer one.
        for (size_t k = 0; k < sizeof name; ++k) __atomic_store_n(&l.plc[k], name[k], __ATOMIC_RELAXED);
        put(l.defined, defined ? 1 : 0);
    }
    const bool was_up = __atomic_load_n(&l.up, __ATOMIC_RELAXED) != 0;
    // The area starts zeroed, so a link that is down on its first call counts no disconnect.
    if (was_up == up) return;
    bump(up ? l.connects : l.disconnects, 1);
    put(l.last_change_ns, clock_ns(CLOCK_REALTIME));
    put(l.up, up ? 1 : 0);
}

void stats_has_line()
{
    if (area) put(area->flags, __atomic_load_n(&area->flags, __ATOMIC_RELAXED) | QX_STATS_HAS_LINE);
}

void stats_line_add(unsigned sent, unsigned send_errors, unsigned received, unsigned receive_errors)
{
    if (area == nullptr) return;
    bump(area->line.sent, sent);
    bump(area->line.send_errors, send_errors);
    bump(area->line.received, received);
    bump(area->line.receive_errors, receive_errors);
}
