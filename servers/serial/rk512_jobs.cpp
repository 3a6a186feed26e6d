/*
 * Runs fetch, send and CPU-select jobs as RK 512 telegrams, each answered by a reaction telegram.
 * The serial job loop enters through rk512_link: open_line at start-up, then for a data job
 * prepare_job and job_fetch or job_write. The telegrams all go through exchange, which sends,
 * receives, books the counters on the job's block and raises serial_resync when the line fails.
 * That flag outlives the job, and the line is cleaned before the next job sends anything.
 */
#include "rk512_jobs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "job_blocks.h"
#include "log.h"
#include "p3964.h"
#include "rc_reader.h"
#include "rk512_telegrams.h"
#include "serial_keywords.h"
#include "server_state.h"
#include "server_stats.h"

int rk512_last_cpu = 0;

namespace {

inline constexpr int reaction_capacity = 600;
inline constexpr int reaction_wait_ms = 2000;
inline constexpr uint8_t status_no_buffer = 20;
// A reaction telegram that refused the job or did not fit it.
inline constexpr int reaction_refused = -1;

void resync_if_due()
{
    if (serial_resync) qx_sync();
    serial_resync = false;
}

void add_counters(int i)
{
    auftr_block* b = &shm_base->blocks[i];
    // Reading with 'R' clears the counters, so the totals grow by one exchange at a time; a second
    // read would find zeros.
    p3964_counters(&b->n_send, &b->n_send_err, &b->n_recv, &b->n_recv_err, 'R');
    b->tot_send += b->n_send;
    b->tot_send_err += b->n_send_err;
    b->tot_recv += b->n_recv;
    b->tot_recv_err += b->n_recv_err;
    stats_line_add(b->n_send, b->n_send_err, b->n_recv, b->n_recv_err);
}

rk512_job telegram_job(const job_record& j, char letter)
{
    // The values must follow the member order of rk512_job; swapping db_nr, start or count would
    // still compile.
    return {letter, j.block_typ, j.db_nr, j.start, j.count, j.km_byte, j.km_bit, j.rcpu};
}

// The mirror span of the job's count, or null when the block has no buffer
// of that size: a client-given count never takes the copy outside it.
uint8_t* job_data(int i, int32_t count)
{
    uint8_t* m = job_mirror_buffer(i);
    if (m == nullptr || !job_span_ok(i, 0, count)) return nullptr;
    return m;
}

// One telegram out and its reaction in; 0, or the failing 3964R code.
int exchange(int i, const uint8_t* telegram, int n, uint8_t* reaction, int* rlen, uint8_t* status)
{
    int r = p3964_send(telegram, n);
    if (r == 0 && !serial_job_lost()) r = p3964_receive(reaction, reaction_capacity, rlen, reaction_wait_ms);
    // Read once the reaction is in, so its reception counts for this job
    // and not for the next (or for none, when a cleaning comes in between).
    // A block released meanwhile is no longer the job's to write into.
    if (serial_job_lost()) {
        // The counters still have to be emptied, or the next job would be charged with this one's
        // traffic.
        uint8_t dropped[4];
        p3964_counters(&dropped[0], &dropped[1], &dropped[2], &dropped[3], 'R');
        return reaction_refused;
    }
    add_counters(i);
    *status = static_cast<uint8_t>(r);
    if (r != 0) serial_resync = true;
    return r;
}

void dump_first_telegram()
{
    if (Debuglevel <= 2) return;
    const int n = p3964_last_length();
    std::printf("Es sind %d Zeichen angekommen\n", n);
    for (int k = 0; k < n && k < 600; ++k) std::printf("%3X ", p3964_last_telegram()[k]);
    std::printf("\n--------------");
    std::fflush(stdout);
}

int open_line()
{
    p3964_attempt_hook = serial_serve_mailbox;
    return p3964_open(rc_port, rc_baud, rc_parity, rc_flow, p3964_params_from_rc(), rc_iodebug ? 1 : 0);
}

int prepare_job(const job_record& j)
{
    // With the adapter in use, jobs for CPUs 2, 2 and 3 after start-up cause two selections, as
    // the second job finds its CPU already selected. rk512_last_cpu changes only after a success,
    // so a refused selection is tried again by the next job for that CPU.
    if (!rc_mpi2qx || j.db_nr == 0 || j.rcpu == rk512_last_cpu) return 0;
    if (job_select_cpu(j) != 0) return RET_MPI_ADAPTER;
    rk512_last_cpu = j.rcpu;
    return 0;
}

}  // namespace

int job_fetch(const job_record& j, job_result& slot)
{
    resync_if_due();
    const int i = j.block;
    uint8_t* data = job_data(i, j.count);
    if (data == nullptr) {
        slot.status = status_no_buffer;
        return RET_BUFFER_TOO_SMALL;
    }
    uint8_t telegram[rk512_command_size];
    // Built from the whole count: for 300 bytes the command is followed by two continuations, and
    // the reactions carry 128, 128 and 44 bytes. A count of 0 still makes one exchange.
    int n = rk512_command(telegram, telegram_job(j, 'E'));
    int remaining = j.count;
    int stored = 0;
    uint8_t reaction[reaction_capacity];
    for (;;) {
        const int chunk = std::min(remaining, rk512_chunk);
        int rlen = 0;
        const int r = exchange(i, telegram, n, reaction, &rlen, &slot.status);
        if (r != 0) return r;
        const rk512_verdict v = rk512_check_fetch_reaction(reaction, rlen, chunk);
        if (v.resync) serial_resync = true;
        if (v.kind != rk512_verdict::data) {
            slot.kstatus = v.error;
            return reaction_refused;
        }
        slot.kstatus = 0;
        // The copy has no length check of its own: it relies on the data verdict for this chunk,
        // and job_data has already vouched for the whole count.
        std::memcpy(data + stored, reaction + rk512_reaction_header, static_cast<size_t>(chunk));
        stored += chunk;
        remaining -= chunk;
        if (remaining == 0 || serial_resync) return 0;
        n = rk512_continuation(telegram, 'E', j.block_typ);
    }
}

int job_write(const job_record& j, job_result& slot)
{
    resync_if_due();
    const int i = j.block;
    const uint8_t* data = job_data(i, j.count);
    if (data == nullptr) {
        slot.status = status_no_buffer;
        return RET_BUFFER_TOO_SMALL;
    }
    uint8_t telegram[rk512_command_size + rk512_chunk];
    // header is 10 for the first telegram and 4 afterwards, so 300 bytes go out as telegrams of
    // 138, 132 and 48 bytes.
    int header = rk512_command(telegram, telegram_job(j, 'A'));
    int remaining = j.count;
    int sent = 0;
    bool first = true;
    uint8_t reaction[reaction_capacity];
    for (;;) {
        const int chunk = std::min(remaining, rk512_chunk);
        std::memcpy(telegram + header, data + sent, static_cast<size_t>(chunk));
        sent += chunk;
        remaining -= chunk;
        int rlen = 0;
        const int r = exchange(i, telegram, header + chunk, reaction, &rlen, &slot.status);
        if (r != 0) return r;
        const rk512_verdict v = rk512_check_write_reaction(reaction, rlen, first);
        slot.kstatus = v.error;
        if (v.kind != rk512_verdict::data) {
            // Unlike in a fetch, every refused write leaves the line to be cleaned, whatever the
            // verdict's own resync says.
            serial_resync = true;
            return reaction_refused;
        }
        if (remaining == 0) return 0;
        header = rk512_continuation(telegram, 'A', j.block_typ);
        first = false;
    }
}

int job_select_cpu(const job_record& j)
{
    resync_if_due();
    uint8_t telegram[rk512_cpu_select_size];
    rk512_cpu_select(telegram, j.rcpu);
    uint8_t reaction[reaction_capacity];
    int rlen = 0;
    // Kept local: the job learns of a failed selection only through RET_MPI_ADAPTER, while the
    // counters still go to its block.
    uint8_t status = 0;
    if (exchange(j.block, telegram, rk512_cpu_select_size, reaction, &rlen, &status) != 0) return RET_MPI_ADAPTER;
    if (rlen != rk512_reaction_header) serial_resync = true;
    return rk512_select_reaction_ok(reaction, rlen) ? 0 : RET_MPI_ADAPTER;
}

const serial_link rk512_link = {
    .name = "RK 512",
    .open_line = open_line,
    .resync = qx_sync,
    .after_clean = dump_first_telegram,
    .prepare = prepare_job,
    .fetch = job_fetch,
    .write = job_write,
};
