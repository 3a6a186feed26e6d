/*
 * Creates and attaches a shared memory segment for a key file and fills in its blocks. Any failing
 * step leaves seg_ null, which ok() reports.
 */
#include "made_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

made_segment::made_segment(const std::string& key_file)
{
    key_t key = ftok(key_file.c_str(), 'A');
    if (key == -1) return;
    // IPC_EXCL refuses a segment that already exists. A new one is zero-filled, so only other
    // values are set below.
    id_ = shmget(key, shm_size, IPC_CREAT | IPC_EXCL | 0666);
    if (id_ == -1) return;
    void* p = shmat(id_, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
        remove();
        return;
    }
    seg_ = static_cast<shm_segment*>(p);
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        auftr_block& b = seg_->blocks[i];
        b.command = CMD_FREE;
        b.km_byte = 255;
        b.km_bit = 255;
        b.ptr = -1;
        b.kstatus = 255;
        b.count_base = 1000;
        b.release_time = -1;
    }
    seg_->hdr.server_pid = 1;
}

void made_segment::remove()
{
    if (id_ != -1) shmctl(id_, IPC_RMID, nullptr);
    // Makes a second call, such as the destructor's, do nothing.
    id_ = -1;
}

made_segment::~made_segment()
{
    remove();
    if (seg_ != nullptr) shmdt(seg_);
}
