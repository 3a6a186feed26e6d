// What recording a job costs the server: stats_job_begin and stats_job_end
// on a real statistics area, a million times, against the same loop
// without them. Prints nanoseconds per job.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_process.h"
#include "server_state.h"
#include "server_stats.h"

int main()
{
    char key[] = "/tmp/bench_stats_XXXXXX";
    const int fd = mkstemp(key);
    if (fd < 0) return 1;
    close(fd);
    auto segment = std::make_unique<shm_segment>();
    shm_base = segment.get();
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        shm_base->blocks[i].command = CMD_FETCH;
        shm_base->blocks[i].count = 64;
    }
    if (stats_area_create(key, "bench", 0) != stats_made::yes) {
        std::printf("no statistics area\n");
        return 1;
    }
    constexpr int jobs = 1000000;
    volatile int sink = 0;
    const int64_t t0 = now_ns();
    for (int k = 0; k < jobs; ++k) sink = sink + k % shm_auftr_blocks_anz;
    const int64_t t1 = now_ns();
    for (int k = 0; k < jobs; ++k) {
        stats_job_begin(k % shm_auftr_blocks_anz);
        stats_job_end(k % shm_auftr_blocks_anz, RET_FETCH_DONE);
    }
    const int64_t t2 = now_ns();
    std::printf("recording one job (begin + end) on the statistics area: %.1f ns (empty loop %.1f ns), %d jobs\n",
                static_cast<double>(t2 - t1) / jobs, static_cast<double>(t1 - t0) / jobs, jobs);
    stats_area_remove();
    unlink(key);
    return 0;
}
