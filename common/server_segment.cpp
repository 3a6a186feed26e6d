// The server's side of the shared-memory segment: key, creation, attach,
// initialisation, identity, shutdown marks and removal.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "buffer_alloc.h"
#include "job_blocks.h"
#include "log.h"
#include "process_alive.h"
#include "qx_version.h"
#include "rc_reader.h"
#include "segment_layout.h"
#include "server_skeleton.h"
#include "segment_wake.h"
#include "server_state.h"
#include "server_stats.h"
#include "text_util.h"

// Takes the shared-memory segment through its whole life: a key made from a file, creation and
// attachment, filling of the header and blocks, shutdown marks, removal. The steps share shm_id
// and shm_base, so segment_create_and_attach must come before segment_initialise, which uses
// shm_base without a test. Failures while creating or attaching end in server_exit. At the end
// segment_mark_shutdown has to run before segment_remove, which clears shm_base.
key_t shm_key = -1;
int shm_id = -1;
bool shm_created = false;

namespace {

int segment_mode() { return rc_shm_mode >= 0 ? rc_shm_mode : 0666; }

// A server's name as the header or the figures hold it: printable, no padding.
void printable_name(char* out, size_t size, const char* name, size_t length)
{
    size_t n = 0;
    for (size_t k = 0; k < length && name[k] && n + 1 < size; ++k)
        out[n++] = (name[k] >= ' ' && name[k] < 127) ? name[k] : '?';
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = '\0';
}

// ftok keeps only part of the key file's inode, so the key of another
// rc-file's segment can come out: re-initialising it under a running
// server would wreck that server and its clients. Such a start stops here,
// before the segment is touched; a segment whose server is gone (pid 0 or
// dead) is reused.
void refuse_live_segment_owner()
{
    void* at = shmat(shm_id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1)) return;  // the attach below reports it
    const shm_header& h = static_cast<const shm_segment*>(at)->hdr;
    const int32_t pid = shm_load(h.server_pid);
    char name[sizeof h.server_name + 1];
    printable_name(name, sizeof name, h.server_name, sizeof h.server_name);
    shmdt(at);
    if (pid == getpid() || !process_alive(pid)) return;
    log_printf('B', "\n\n");
    log_printf('t', " [7] checking shared memory ...\n");
    log_printf('s', "                          name file is \"%s\"\n", shm_key_file);
    log_printf('s', "                          key 0x%08x is the segment of the running server \"%s\", pid %d.\n",
               static_cast<unsigned>(shm_key), name, static_cast<int>(pid));
    log_printf('s', "                          Another rc-file gives this key too: give one of the two rc-files its own key with SHMKEY.\n");
    server_exit("[7] shared memory of another running server, server not started");
}

// The same rule for the figures beside the segment.
void refuse_held_stats_area(const stats_area_holder& holder)
{
    char name[sizeof holder.name + 1];
    printable_name(name, sizeof name, holder.name, sizeof holder.name);
    log_printf('B', "\n\n");
    log_printf('t', " [7] checking statistics area ...\n");
    log_printf('s', "                          name file is \"%s\"\n", shm_key_file);
    if (name[0])
        log_printf('s', "                          key 0x%08x is the statistics area of the running server \"%s\", pid %d.\n",
                   static_cast<unsigned>(holder.key), name, holder.pid);
    else
        log_printf('s', "                          key 0x%08x is a shared memory segment in use, made by pid %d.\n",
                   static_cast<unsigned>(holder.key), holder.pid);
    log_printf('s', "                          Another rc-file gives this key too: give one of the two rc-files its own key with SHMKEY (the statistics area takes the key after it).\n");
    server_exit("[7] statistics area of another running server, server not started");
}

int segment_set_rights(int mode)
{
    shmid_ds ds;
    // The present record is read first because IPC_SET writes owner, group and mode together;
    // without it a change of mode would overwrite the other two with undefined values.
    if (shmctl(shm_id, IPC_STAT, &ds) != 0) return -1;
    ds.shm_perm.mode = static_cast<unsigned short>(mode);
    if (rc_shm_group >= 0) ds.shm_perm.gid = static_cast<gid_t>(rc_shm_group);
    return shmctl(shm_id, IPC_SET, &ds);
}

}  // namespace

void segment_create_and_attach()
{
    if (Debuglevel > 0) {
        log_printf('B', "\n\n");
        log_printf('t', " [5] trying to open shared memory ...\n");
        log_printf('s', "                          name file is \"%s\"\n", shm_key_file);
    }
    shm_key = rc_segment_key_in_force();
    if (shm_key == -1) {
        log_printf('B', "\n\n");
        log_printf('t', " [5] trying to open shared memory ...\n");
        log_printf('s', "   name file is \"%s\" key is 'A'\n", shm_key_file);
        server_exit("[6] invalid ftok: probably no existing SHMNAME file");
    }
    if (Debuglevel > 0) log_printf('B', "   key = %d\n", static_cast<int>(shm_key));

    // An existing segment of at least this size is reused as it is, but
    // takes the rights the rc-file asks for.
    const int mode = segment_mode();
    shm_id = shmget(shm_key, shm_size, IPC_CREAT | mode);
    if (shm_id == -1) server_exit("[7] not able to get shared memory");
    refuse_live_segment_owner();
    shm_created = true;
    if ((rc_shm_mode >= 0 || rc_shm_group >= 0) && segment_set_rights(mode) != 0)
        server_exit("[7] not able to get shared memory");
    if (Debuglevel > 0) log_printf('S', " length of shared memory structure = %d", shm_size);

    void* at = shmat(shm_id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) server_exit("[8] shmat-error: access denied");
    shm_base = static_cast<shm_segment*>(at);
    if (Debuglevel > 0) log_printf('S', " [9] shared memory attached, now initializing ..\n");
}

void segment_initialise(uint16_t max_links)
{
    // The figures live beside the segment, never in it; a server without
    // them still serves its jobs, but never takes another server's.
    char name[sizeof server_name];
    copy_bounded(name, server_name, sizeof name);
    for (size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = '\0';
    stats_area_holder holder;
    if (stats_area_create(shm_key_file, name, max_links, {segment_mode(), rc_shm_group}, &holder) == stats_made::held)
        refuse_held_stats_area(holder);

    reset_free_list();
    init_all_blocks();

    shm_header& h = shm_base->hdr;
    std::memset(h.server_name, 0, sizeof h.server_name);
    std::memcpy(h.server_name, server_name, std::min<size_t>(13, std::strlen(server_name)));
    std::memset(h.server_version, 0, sizeof h.server_version);
    static_assert(sizeof QX_VERSION_TEXT <= sizeof h.server_version, "version text must fit the header");
    std::memcpy(h.server_version, QX_VERSION_TEXT, sizeof QX_VERSION_TEXT - 1);
    std::memset(h.server_date, 0, sizeof h.server_date);
    static_assert(sizeof QX_RELEASE_DATE <= sizeof h.server_date, "date text must fit the header");
    std::memcpy(h.server_date, QX_RELEASE_DATE, sizeof QX_RELEASE_DATE - 1);
    h.hdr_mark = hdr_mark_value;
    h.max_links = max_links;
}

void segment_mark_shutdown()
{
    // A server that ends before it has attached has nothing to mark.
    if (!shm_base) return;
    shm_store(shm_base->hdr.com_ret, RET_SHUTDOWN);
    if (fast_wake_enabled()) wake_word(com_word(shm_base->hdr));
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        auftr_block* b = auftr_block_at(shm_base, i);
        shm_store(b->command, CMD_SHUTDOWN);
        shm_store(b->retval, RET_SHUTDOWN);
        // Signalled after both stores, so that a woken client finds the shutdown marks already in
        // its block.
        signal_block(b);
    }
}

void segment_remove()
{
    stats_area_remove();
    // IPC_RMID only marks the segment; the system frees it when the last process has detached, so
    // clients still attached can read the shutdown marks.
    if (shm_id != -1) shmctl(shm_id, IPC_RMID, nullptr);
    if (shm_base) shmdt(shm_base);
    // With the pointer cleared, a later segment_mark_shutdown returns at once and nothing is
    // detached twice.
    shm_base = nullptr;
}
