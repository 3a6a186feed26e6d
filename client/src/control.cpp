// Following started jobs: qxm_control2, its older twin qxm_control, and
// qx7m_control. One look per call; they never wait for the server.
#include "job_intern.h"
#include "qx7_client.h"

namespace {

constexpr unsigned char sleep_only_handle = 100;

// One look at the job of a handle. The step is the handle's state: 3 waits
// for the result, 4 to 6 collect a fetch's or poll's data.
struct control_look : block_steps {
    bool older;  // qxm_control
    unsigned char* kind;
    unsigned char* st;
    unsigned char* kst;
    int result = 0;

    control_look(job_context& ctx, bool older_form, unsigned char* kind_out, unsigned char* st_out,
                 unsigned char* kst_out)
        : block_steps(ctx), older(older_form), kind(kind_out), st(st_out), kst(kst_out)
    {
        n = c.h.state;
    }

    qx512_handle_entry& h() { return c.h; }

    // The block's status bytes into the handle and the outputs. Taken again
    // once a retval has been seen: the server writes them before retval,
    // so a look before it may have found the previous job's.
    void take_status()
    {
        h().status = shm_load(c.blk.status);
        h().kstatus = shm_load(c.blk.kstatus);
        set_out(st, h().status);
        set_out(kst, h().kstatus);
    }

    void outputs_from_handle()
    {
        set_out(kind, h().kind);
        set_out(st, h().status);
        set_out(kst, h().kstatus);
    }

    int end(int code, int16_t state)
    {
        h().state = state;
        return code;
    }

    int invalid_kind()
    {
        h().state = -1;
        h().kind = 0;
        return RET_BAD_ORDER;
    }

    bool is_poll() { return h().kind == QX512_KIND_POLL; }
    int fetch_timeout_code() const { return older ? RET_CLIENT_TIMEOUT : RET_DATA_TIMEOUT; }

    step done(int code, int next_state)
    {
        result = code;
        n = next_state;
        return step::done;
    }

    // State 3: has the server written a result? One is taken into the
    // handle; the data of a fetch or poll are collected next.
    step look_for_result()
    {
        auftr_block& b = c.blk;
        int8_t rv = shm_load(b.retval);
        if (rv == RET_RUNNING) return step::wait;
        h().result = rv;
        take_status();
        if (is_poll()) {
            if (rv != RET_POLL_DONE) {
                // An error of one period; the poll goes on. The next
                // period's result may wait behind this one: ring.
                shm_store(b.retval, RET_RUNNING);
                ring();
                return done(rv, 3);
            }
        } else if (rv != RET_FETCH_DONE) {
            if (older) shm_store(b.retval, RET_RUNNING);
            return done(rv, -1);
        } else if (!h().dest) {
            // The data of a blocking fetch that returned with its time-out:
            // its destination was the caller's only during that call, so the
            // result is taken and told as the time-out it was.
            shm_store(b.command, CMD_IDLE);
            shm_store(b.retval, RET_RUNNING);
            h().result = static_cast<int16_t>(fetch_timeout_code());
            return done(h().result, -1);
        }
        n = 4;
        return step::now;
    }

    // The data are in the destination: the result is taken; a fetch ends,
    // a poll waits for its next period.
    step delivered()
    {
        auftr_block& b = c.blk;
        if (!is_poll()) shm_store(b.command, CMD_IDLE);
        shm_store(b.retval, RET_RUNNING);
        if (is_poll()) ring();  // a result waiting behind this one goes out now
        outputs_from_handle();
        if (!is_poll()) return done(h().result, -1);
        if (h().timer_armed) handle_timer_set(h(), h().period);
        return done(h().result, 3);
    }

    step run()
    {
        if (n == 3) return look_for_result();
        int bad = 0;
        step s = collect_result(h().dest, h().dest_count, bad);
        if (s != step::done) return s;
        if (!bad) return delivered();
        // Data that never got out are taken: no later look reports them as
        // a fetch done.
        if (!is_poll()) shm_store(c.blk.retval, RET_RUNNING);
        return done(bad, -1);
    }

    // A look at a fetch or poll that is under way (state 3 to 6).
    int follow()
    {
        bool poll = is_poll();
        if (h().state < 3 || h().state > 6) return end(RET_BAD_STEP, poll ? 3 : -1);
        if (h().timer_armed && handle_timer_expired(h())) {
            // Told once; the job goes on in the block and for the caller,
            // whose later looks collect it.
            if (poll) {
                handle_timer_set(h(), h().period);
                h().result = RET_CLIENT_TIMEOUT;
            } else {
                h().timer_armed = 0;
                h().result = static_cast<int16_t>(fetch_timeout_code());
            }
            return end(h().result, 3);
        }
        if (h().state == 6) return invalid_kind();
        step s = run_look(*this);
        h().state = static_cast<int16_t>(n);
        return s == step::wait ? 0 : result;
    }

    int write_like()
    {
        if (h().state != 3) return end(RET_BAD_STEP, -1);
        int8_t rv = shm_load(c.blk.retval);
        h().result = rv;
        if (rv != RET_RUNNING) {
            take_status();
            h().state = -1;
            if (!older && h().kind == QX512_KIND_WRITE) shm_store(c.blk.retval, RET_RUNNING);
        }
        return h().result;
    }

    int idle_handle()
    {
        outputs_from_handle();
        if (older) return h().result;
        if (h().state > 0) return 0;  // kind 0 with a job state
        if (shm_load(c.blk.command) != CMD_IDLE) return 0;
        int8_t rv = shm_load(c.blk.retval);
        if (rv == RET_RUNNING) return RET_IDLE;
        h().result = rv;
        shm_store(c.blk.retval, RET_RUNNING);
        return rv;
    }

    int look()
    {
        if (h().state <= 0 || h().kind == QX512_KIND_NONE) return idle_handle();
        take_status();
        set_out(kind, h().kind);
        switch (h().kind) {
        case QX512_KIND_WRITE: return write_like();
        case QX512_KIND_SET_TIME: return older ? invalid_kind() : write_like();
        case QX512_KIND_FETCH:
        case QX512_KIND_POLL: return follow();
        default: return invalid_kind();
        }
    }
};

void sleep_long(long ms)
{
    while (ms > 0) {
        long chunk = ms > 1000 ? 1000 : ms;
        sleep_ms(static_cast<int32_t>(chunk));
        ms -= chunk;
    }
}

// The block whose result a look waits for: a job under way on a handle of
// ours, on a slot with wake-ups. None otherwise.
auftr_block* awaited_block(int server, unsigned char handle)
{
    if (handle >= QX512_MAX_HANDLES) return nullptr;
    qx512_cstruct& s = qx512_cstruct_array[server];
    const qx512_handle_entry& h = s.handles[handle];
    if (!handle_open(s, h) || h.job_block >= shm_auftr_blocks_anz || h.state < 3 || h.state > 5) return nullptr;
    if (!slot_wakes(s)) return nullptr;
    auftr_block* b = &slot_segment(s)->blocks[h.job_block];
    return block_is_ours(b, s.own_pid) ? b : nullptr;
}

// The caller's wait before the look; it ends early once the server wrote
// the block's retval or command (its counter moved), so the look finds it.
void wait_before_look(int server, unsigned char handle, long ms)
{
    auftr_block* b = ms > 0 ? awaited_block(server, handle) : nullptr;
    if (!b) {
        sleep_long(ms);
        return;
    }
    const uint32_t seen = wake_load(b->result_seq);
    wake_flag(b->client_waiting, true);
    while (ms > 0 && wake_load(b->result_seq) == seen) {
        long chunk = ms > 1000 ? 1000 : ms;
        wake_wait(&b->result_seq, seen, static_cast<int32_t>(chunk));
        ms -= chunk;
    }
    wake_flag(b->client_waiting, false);
}

int control(int server, unsigned char handle, unsigned char* kind, unsigned char* st,
            unsigned char* kst, long wait_ms, bool older)
{
    if (!server_number_ok(server)) return RET_BAD_SERVER;
    wait_before_look(server, handle, wait_ms);
    if (older) {
        set_out(st, 0);
        set_out(kst, 0);
    }
    if (handle == sleep_only_handle) return 0;
    set_out(st, 0);
    set_out(kst, 0);
    job_request r{};
    r.server = server;
    r.handle = handle;
    bool ours = false;
    int rc = handle_failure(r, RET_BAD_CLIENT_HANDLE, ours);
    if (rc == RET_BAD_CLIENT_HANDLE) return rc;
    if (rc != 0) {
        // A block number the segment does not have is no block of ours.
        if (rc == RET_BAD_HANDLE) rc = RET_BLOCK_TAKEN_BACK;
        qx512_cstruct_array[server].handles[handle].result = static_cast<int16_t>(rc);
        return rc;
    }
    job_context c = context_of(r);
    control_look l{c, older, kind, st, kst};
    return l.look();
}

}  // namespace

extern "C" {

int qxm_control2(int server, unsigned char handle, unsigned char* kind, unsigned char* status,
                 unsigned char* kstatus, long wait_ms)
{
    return control(server, handle, kind, status, kstatus, wait_ms, false);
}

int qxm_control(int server, unsigned char handle, unsigned char* kind, unsigned char* status,
                unsigned char* kstatus, long wait_ms)
{
    return control(server, handle, kind, status, kstatus, wait_ms, true);
}

int qx7m_control(int server, unsigned char handle, unsigned char* kind)
{
    unsigned char st = 0;
    unsigned char kst = 0;
    int rc = control(server, handle, kind, &st, &kst, 0, false);
    return tune_code(rc, st, kst);
}

}  // extern "C"
