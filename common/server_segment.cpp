// The server's side of the shared-memory segment: key, creation, attach,
// initialisation, identity, shutdown marks and removal.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "buffer_alloc.h"
#include "job_blocks.h"
#include "log.h"
#include "qx_version.h"
#include "rc_reader.h"
#include "segment_layout.h"
#include "server_skeleton.h"
#include "segment_wake.h"
#include "server_state.h"
#include "server_stats.h"
#include "text_util.h"

key_t shm_key = -1;
int shm_id = -1;
bool shm_created = false;

namespace {

int segment_set_rights(int mode)
{
    shmid_ds ds;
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
    const int mode = rc_shm_mode >= 0 ? rc_shm_mode : 0666;
    shm_id = shmget(shm_key, shm_size, IPC_CREAT | mode);
    if (shm_id == -1) server_exit("[7] not able to get shared memory");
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
    // The figures live beside the segment, never in it; a server without
    // them still serves its jobs.
    char name[sizeof server_name];
    copy_bounded(name, server_name, sizeof name);
    for (size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = '\0';
    stats_area_create(shm_key_file, name, max_links);
}

void segment_mark_shutdown()
{
    if (!shm_base) return;
    shm_store(shm_base->hdr.com_ret, RET_SHUTDOWN);
    if (fast_wake_enabled()) wake_word(com_word(shm_base->hdr));
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        auftr_block* b = auftr_block_at(shm_base, i);
        shm_store(b->command, CMD_SHUTDOWN);
        shm_store(b->retval, RET_SHUTDOWN);
        signal_block(b);
    }
}

void segment_remove()
{
    stats_area_remove();
    if (shm_id != -1) shmctl(shm_id, IPC_RMID, nullptr);
    if (shm_base) shmdt(shm_base);
    shm_base = nullptr;
}
