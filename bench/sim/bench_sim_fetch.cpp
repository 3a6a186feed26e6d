// Time of one 512-byte fetch inside the simulator, from taking the job
// block to writing retval, against a segment in ordinary memory.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "access_map.h"
#include "buffer_alloc.h"
#include "job_blocks.h"
#include "rc_reader.h"
#include "segment_layout.h"
#include "server_state.h"
#include "sim_blocks.h"
#include "sim_jobs.h"

namespace {

int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Opens a job block the way a client does, by two mailbox services.
int open_block()
{
    // The client's half of the handshake, with mailbox_service called directly as the server's
    // half, so everything runs in one thread. The pid has to be served first; com is stored last,
    // after the size and release time that belong to the request. Gives the block number, or -1 if
    // com_ret is not 1.
    shm_header& h = shm_base->hdr;
    shm_store(h.request_pid, 4711);
    mailbox_service();
    shm_store(h.req_size, 65536);
    shm_store(h.req_release_time, -1);
    shm_store(h.com, 1);
    mailbox_service();
    return shm_load(h.com_ret) == 1 ? shm_load(h.ablck_nr) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // At least one round, because the mean divides by rounds and the percentiles index up to
    // rounds - 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    // Stands in for shared memory: zero-initialised and aligned to 64 bytes. It must exist before
    // the set-up calls and open_block, which work on shm_base.
    shm_base = new (std::align_val_t(64)) shm_segment{};
    reset_free_list();
    init_all_blocks();
    access_reset(&server_access);
    sim_db_init_default();
    int i = open_block();
    if (i < 0) {
        std::puts("could not open a job block");
        return 1;
    }
    auftr_block* b = auftr_block_at(shm_base, i);
    std::vector<int64_t> ns(static_cast<size_t>(rounds));
    for (int k = 0; k < rounds; ++k) {
        b->block_typ = 'D';
        // Runs through data blocks 1 to 255 and then starts over (k = 255 gives 1 again), while
        // rcpu cycles through 0 to 3.
        b->db_nr = static_cast<uint16_t>(1 + k % 255);
        b->start = 0;
        b->count = 512;
        b->rcpu = static_cast<uint8_t>(k % 4);
        // Cleared before each job, so the check below cannot take the 1 of the previous round for
        // this one's result.
        shm_store(b->retval, 0);
        shm_store(b->command, CMD_FETCH);
        int64_t t0 = now_ns();
        sim_run_job(i);
        ns[static_cast<size_t>(k)] = now_ns() - t0;
        if (shm_load(b->retval) != 1) {
            std::printf("fetch failed with %d\n", shm_load(b->retval));
            return 1;
        }
    }
    std::sort(ns.begin(), ns.end());
    double sum = 0;
    for (int64_t v : ns) sum += static_cast<double>(v);
    // Rounds down to an index of the sorted times: with 200000 rounds, p99 is entry 197999.
    auto pct = [&](double p) { return ns[static_cast<size_t>(p * (rounds - 1))]; };
    std::printf("simulator fetch of 512 bytes, %d rounds (ns)\n", rounds);
    std::printf("%10s %10s %10s %10s %10s\n", "mean", "min", "median", "p99", "max");
    std::printf("%10.0f %10lld %10lld %10lld %10lld\n", sum / rounds, static_cast<long long>(ns.front()),
                static_cast<long long>(pct(0.5)), static_cast<long long>(pct(0.99)),
                static_cast<long long>(ns.back()));
    sim_db_delete_all();
    return 0;
}
