/*
 * Finds the server's segment by its System V key and maps it for reading and writing; shmget gets
 * no IPC_CREAT, so a segment that does not exist is an error and is not made here.
 */
#include "monitor_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>

#include "rc_target.h"

shm_segment* monitor_attach(const char* key_file, long shmkey)
{
    key_t key = rc_segment_key(key_file, shmkey);
    printf("key = %d\n", key);
    // Without a key file ftok fails; key -1 could name a stranger's segment.
    if (key == -1) {
        perror("get");
        exit(1);
    }
    int id = shmget(key, shm_size, 0644);
    if (id == -1) {
        perror("get");
        exit(1);
    }
    printf("laenge der Struktur = %d\n", shm_size);
    void* p = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (p == reinterpret_cast<void*>(-1)) {
        perror("shmat");
        exit(1);
    }
    return static_cast<shm_segment*>(p);
}

void monitor_detach(shm_segment* seg)
{
    if (seg != nullptr) shmdt(seg);
}
