#include "server_stats_read.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "rc_target.h"

int stats_area_copy(const void* area, size_t size, qx_stats_area* out)
{
    if (size < sizeof(qx_stats_area)) return STATS_READ_FOREIGN;
    const uint64_t* src = static_cast<const uint64_t*>(area);
    uint64_t words[sizeof(qx_stats_area) / 8];
    // The first word holds the magic, which the server stores last at its
    // start (release): whoever sees it sees the identity written before it.
    words[0] = __atomic_load_n(&src[0], __ATOMIC_ACQUIRE);
    for (size_t k = 1; k < sizeof words / 8; ++k) words[k] = __atomic_load_n(&src[k], __ATOMIC_RELAXED);
    std::memcpy(out, words, sizeof *out);
    if (out->magic != QX_STATS_MAGIC || out->layout_version != QX_STATS_LAYOUT_VERSION ||
        out->area_size != sizeof(qx_stats_area))
        return STATS_READ_FOREIGN;
    // Texts from another process end inside their fields whatever it wrote.
    out->server_name[sizeof out->server_name - 1] = '\0';
    out->version[sizeof out->version - 1] = '\0';
    return STATS_READ_OK;
}

int stats_area_read(const char* key_file, qx_stats_area* out)
{
    if (key_file == nullptr || *key_file == '\0') return STATS_READ_NONE;
    return stats_area_read_key(rc_stats_key(key_file, 0), out);
}

int stats_area_read_key(int key, qx_stats_area* out)
{
    if (key == -1) return STATS_READ_NONE;
    const int id = shmget(key, 0, 0);
    if (id == -1) return STATS_READ_NONE;
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) return STATS_READ_NONE;
    void* at = shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1)) return STATS_READ_NONE;
    const int rc = stats_area_copy(at, ds.shm_segsz, out);
    shmdt(at);
    return rc;
}
