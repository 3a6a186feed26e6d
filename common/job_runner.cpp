#include "job_runner.h"

#include <optional>

#include "result_codes.h"
#include "segment_wake.h"
#include "server_state.h"
#include "server_stats.h"

namespace {

auftr_block* block_of(const job_record& j) { return &shm_base->blocks[j.block]; }

// Copies the four totals to old_ and clears them when a count base is reached.
void rollover_totals(auftr_block* b)
{
    if (b->tot_send < b->count_base && b->tot_recv < b->count_base) return;
    b->old_send = b->tot_send;
    b->old_send_err = b->tot_send_err;
    b->old_recv = b->tot_recv;
    b->old_recv_err = b->tot_recv_err;
    b->tot_send = b->tot_send_err = b->tot_recv = b->tot_recv_err = 0;
}

// Every ended job: the line totals roll over, the block is no longer active.
void close_figures(auftr_block* b)
{
    rollover_totals(b);
    shm_store(b->aktiv, 0);
}

int8_t done_code(uint8_t command)
{
    switch (command) {
    case CMD_FETCH:
    case CMD_PRIO_FETCH: return RET_FETCH_DONE;
    case CMD_POLL: return RET_POLL_DONE;
    default: return RET_WRITE_DONE;
    }
}

int8_t result_code(const job_record& j, const job_end& e) { return e.done ? done_code(j.command) : e.code; }

// How far the server's claim on the buffer reaches at a job's end.
enum class claim_reach {
    copy,    // over the copy alone
    result,  // over the copy and the result: the client finds both at once
};

void finish(const job_record& j, const job_end& e, claim_reach reach)
{
    auftr_block* b = block_of(j);
    std::optional<buffer_claim> held;
    if (e.copy && reach == claim_reach::result) {
        held.emplace(b);
        job_copy_to_segment(j.block, j.count);
    }
    // status and kstatus before retval: a client that sees retval sees both.
    shm_store(b->status, e.status);
    shm_store(b->kstatus, e.kstatus);
    close_figures(b);
    if (e.copy && reach == claim_reach::copy) {
        buffer_claim copying(b);
        job_copy_to_segment(j.block, j.count);
    }
    own_blocks[j.block].pending = 0;
    job_put_retval(j.block, result_code(j, e));
    shm_store(b->command, CMD_IDLE);
}

bool released(const job_link_ops& ops) { return ops.released != nullptr && ops.released(); }

// The checks and the link's preparation; false when the job ended there.
bool admitted(const job_link_ops& ops, const job_record& j, int mode)
{
    if (!job_admit(j, ops.check(j), *ops.rights, mode)) return false;
    const int prepared = ops.prepare ? ops.prepare(j) : 0;
    if (released(ops)) return false;
    if (prepared == 0) return true;
    refuse_job(j.block, static_cast<int8_t>(prepared));
    // A poll's release time starts again when it ends.
    if (j.command == CMD_POLL) restart_release_timer(j.block);
    return false;
}

void run_fetch(int i, const job_link_ops& ops)
{
    const job_record j = job_begin(i);
    shm_store(block_of(j)->aktiv, 1);
    if (!admitted(ops, j, 'r')) return;
    const job_end e = ops.fetch(j);
    if (!e.released) finish(j, e, claim_reach::copy);
}

void run_write(int i, const job_link_ops& ops)
{
    const job_record j = job_begin(i);
    shm_store(block_of(j)->aktiv, 1);
    if (!admitted(ops, j, 'w')) return;
    job_take_write_data(j);
    job_end e = ops.write(j);
    e.copy = false;
    if (!e.released) finish(j, e, claim_reach::copy);
}

void run_poll(int i, const job_link_ops& ops)
{
    const job_record j = job_begin(i);
    auftr_block* b = block_of(j);
    shm_store(b->aktiv, 1);
    if (!admitted(ops, j, 'r')) return;
    const job_end e = ops.fetch(j);
    if (e.released) return;
    job_park_poll(j, e);
    // A result the client has not taken yet is never overwritten; the
    // delivery step hands this one over later.
    if (shm_load(b->retval) != 0 || shm_load(b->caccess) != 0) return;
    const job_result r = own_blocks[i].result;
    {
        buffer_claim held(b);
        if (e.copy) job_copy_to_segment(i, j.count);
        shm_store(b->status, r.status);
        shm_store(b->kstatus, r.kstatus);
        own_blocks[i].pending = 0;
    }
    job_put_retval(i, r.result);
    restart_release_timer(i);
}

}  // namespace

void job_put_retval(int i, int8_t code)
{
    // The figures first: a client that sees the result sees them counted.
    stats_job_end(i, code);
    shm_store(shm_base->blocks[i].retval, code);
}

void refuse_job(int i, int8_t code)
{
    if (i < 0 || i >= shm_auftr_blocks_anz || shm_base == nullptr) return;
    const job_record j{i, 0, 0, 0, 0, 0, 0, 0, 0};
    finish(j, {false, false, code, 128, 0, false}, claim_reach::copy);
    signal_block(block_of(j));
}

job_record job_read(int i)
{
    const auftr_block* b = &shm_base->blocks[i];
    return {i,
            shm_load(b->command),
            shm_load(b->block_typ),
            shm_load(b->db_nr),
            shm_load(b->start),
            shm_load(b->count),
            shm_load(b->km_byte),
            shm_load(b->km_bit),
            shm_load(b->rcpu)};
}

job_record job_begin(int i)
{
    stats_job_begin(i);
    const job_record j = job_read(i);
    if (j.command != CMD_POLL) restart_release_timer(i);
    return j;
}

bool job_admit(const job_record& j, int check_code, const access_map& rights, int mode)
{
    int code = check_code;
    if (code == 0 && access_allowed(&rights, j.db_nr, mode) != 1)
        code = mode == 'r' ? RET_NO_READ_RIGHT : RET_NO_WRITE_RIGHT;
    if (code == 0) return true;
    own_blocks[j.block].pending = 0;
    // refuse_job writes status and kstatus before retval, so a client that
    // sees the code sees the refusal's status with it.
    refuse_job(j.block, static_cast<int8_t>(code));
    return false;
}

void job_take_write_data(const job_record& j)
{
    {
        buffer_claim held(block_of(j));
        job_copy_to_mirror(j.block, j.count);
    }
    own_blocks[j.block].pending = 0;
}

void job_finish_handed(const job_record& j, const job_end& e)
{
    finish(j, e, claim_reach::result);
    // Woken while saccess still stood, the client would only see it and sleep a whole look.
    signal_block(block_of(j));
}

void job_park_poll(const job_record& j, const job_end& e)
{
    auftr_block* b = block_of(j);
    own_blocks[j.block].result = {result_code(j, e), e.status, e.kstatus};
    own_blocks[j.block].pending = 1;
    close_figures(b);
}

void job_run(int i, const job_link_ops& ops)
{
    switch (shm_load(shm_base->blocks[i].command)) {
    case CMD_FETCH:
    case CMD_PRIO_FETCH: run_fetch(i, ops); break;
    case CMD_WRITE:
    case CMD_PRIO_WRITE: run_write(i, ops); break;
    case CMD_POLL: run_poll(i, ops); break;
    case CMD_CLOSE: close_block(i); break;
    default: break;  // 4 and 99 are taken and left as they are
    }
}
