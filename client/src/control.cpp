// Following started jobs: qxm_control2, its older twin qxm_control, and
// qx7m_control. One look per call; they never wait for the server.
#include <cstring>

#include "job_intern.h"
#include "qx7_client.h"

namespace {

constexpr unsigned char sleep_only_handle = 100;

struct control_call {
    qx512_cstruct& s;
    qx512_handle_entry& h;
    auftr_block& b;
    shm_segment* seg;
    int blk_nr;
    bool older;  // qxm_control
    unsigned char* kind;
    unsigned char* st;
    unsigned char* kst;

    // The block's status bytes into the handle and the outputs. Taken again
    // once a retval has been seen: the server writes them before retval,
    // so a look before it may have found the previous job's.
    void take_status()
    {
        h.status = shm_load(b.status);
        h.kstatus = shm_load(b.kstatus);
        set_out(st, h.status);
        set_out(kst, h.kstatus);
    }

    void outputs_from_handle()
    {
        set_out(kind, h.kind);
        set_out(st, h.status);
        set_out(kst, h.kstatus);
    }

    // Copies the result into the destination; false when the server has
    // come in meanwhile (the claim is given up, the copy is done again).
    // -11 in *bad when the block's buffer cannot hold the data.
    bool copy_result(int* bad)
    {
        uint8_t* buf = buffer_for(seg, blk_nr, h.dest_count);
        if (!buf) {
            *bad = -11;
            return false;
        }
        if (h.dest && h.dest_count > 0) std::memcpy(h.dest, buf, static_cast<size_t>(h.dest_count));
        return shm_load(b.saccess) == 0;
    }

    int end(int code, int16_t state)
    {
        h.state = state;
        return code;
    }

    int invalid_kind()
    {
        h.state = -1;
        h.kind = 0;
        return -18;
    }

    int write_like()
    {
        if (h.state != 3) return end(-17, -1);
        int8_t rv = shm_load(b.retval);
        h.result = rv;
        if (rv != 0) {
            take_status();
            h.state = -1;
            if (!older && h.kind == QX512_KIND_WRITE) shm_store(b.retval, 0);
        }
        return h.result;
    }

    // State 3 of fetch and poll: has the server written a result? One is
    // taken into the handle; when it is data_rv the copy starts (state 4),
    // with the claim taken unless the server is in the buffer.
    enum class arrival { none, error, busy, ready };
    arrival look_for_result(int8_t data_rv)
    {
        int8_t rv = shm_load(b.retval);
        if (rv == 0) return arrival::none;
        h.result = rv;
        take_status();
        if (rv != data_rv) return arrival::error;
        h.state = 4;
        if (shm_load(b.saccess) == 1) return arrival::busy;
        shm_store(b.caccess, 1);
        return arrival::ready;
    }

    // States 4 and 5 of fetch and poll: claim, look again, copy.
    // Returns 1 when the data are in the destination, 0 to come back
    // later, or a negative code.
    int collect()
    {
        for (;;) {
            if (h.state == 4) {
                if (shm_load(b.saccess) != 0) {
                    shm_store(b.caccess, 0);
                    return 0;
                }
                shm_store(b.caccess, 1);
                h.state = 5;
                continue;
            }
            // state 5, also entered again after a copy the server spoiled
            shm_store(b.caccess, 1);
            if (shm_load(b.saccess) != 0) {
                shm_store(b.caccess, 0);
                h.state = 4;
                return 0;
            }
            int bad = 0;
            bool clean = copy_result(&bad);
            shm_store(b.caccess, 0);
            if (bad) return end(bad, -1);
            return clean ? 1 : 0;
        }
    }

    bool guard_segment(int* rc)
    {
        if (server_shut_down(seg)) {
            *rc = -100;
            return false;
        }
        if (!block_is_ours(&b, s.own_pid)) {
            *rc = -13;
            return false;
        }
        return true;
    }

    int timeout_code() const { return older ? -99 : -40; }

    // The data of a blocking fetch that returned with its time-out: the
    // destination was the caller's only during that call, so the result is
    // taken and told as the time-out it was.
    int late_fetch()
    {
        shm_store(b.caccess, 0);
        shm_store(b.command, CMD_IDLE);
        shm_store(b.retval, 0);
        h.result = timeout_code();
        return end(h.result, -1);
    }

    int fetch()
    {
        if (h.state < 3 || h.state > 6) return end(-17, -1);
        int rc = 0;
        if (!guard_segment(&rc)) return rc;
        if (h.timer_armed && handle_timer_expired(h)) {
            // Told once; the fetch goes on and a later look collects it.
            h.timer_armed = 0;
            h.result = timeout_code();
            return end(h.result, 3);
        }
        if (h.state == 6) return invalid_kind();
        if (h.state == 3) {
            switch (look_for_result(1)) {
            case arrival::none:
            case arrival::busy: return 0;
            case arrival::error:
                if (older) shm_store(b.retval, 0);
                return end(h.result, -1);
            case arrival::ready: break;
            }
        }
        if (!h.dest) return late_fetch();
        int got = collect();
        if (got != 1) return got;
        shm_store(b.command, CMD_IDLE);
        shm_store(b.retval, 0);
        outputs_from_handle();
        return end(h.result, -1);
    }

    int poll()
    {
        if (h.state < 3 || h.state > 6) return end(-17, 3);
        int rc = 0;
        if (!guard_segment(&rc)) return rc;
        if (h.timer_armed && handle_timer_expired(h)) {
            // The poll goes on in the block, and for the caller too.
            handle_timer_set(h, h.period);
            h.result = -99;
            return end(-99, 3);
        }
        if (h.state == 6) return invalid_kind();
        if (h.state == 3) {
            switch (look_for_result(3)) {
            case arrival::none:
            case arrival::busy: return 0;
            case arrival::error:
                // An error of one period; the poll goes on.
                shm_store(b.retval, 0);
                return h.result;
            case arrival::ready: break;
            }
        }
        int got = collect();
        if (got != 1) return got;
        shm_store(b.retval, 0);
        outputs_from_handle();
        h.state = 3;
        if (h.timer_armed) handle_timer_set(h, h.period);
        return h.result;
    }

    int idle_handle()
    {
        outputs_from_handle();
        if (older) return h.result;
        if (h.state > 0) return 0;  // kind 0 with a job state
        if (shm_load(b.command) != CMD_IDLE) return 0;
        int8_t rv = shm_load(b.retval);
        if (rv == 0) return 4;
        h.result = rv;
        shm_store(b.retval, 0);
        return rv;
    }

    int run()
    {
        if (h.state <= 0 || h.kind == QX512_KIND_NONE) return idle_handle();
        take_status();
        set_out(kind, h.kind);
        switch (h.kind) {
        case QX512_KIND_WRITE: return write_like();
        case QX512_KIND_SET_TIME: return older ? invalid_kind() : write_like();
        case QX512_KIND_FETCH: return fetch();
        case QX512_KIND_POLL: return poll();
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

int control(int server, unsigned char handle, unsigned char* kind, unsigned char* st,
            unsigned char* kst, long wait_ms, bool older)
{
    if (!server_number_ok(server)) return -50;
    sleep_long(wait_ms);
    if (older) {
        set_out(st, 0);
        set_out(kst, 0);
    }
    if (handle == sleep_only_handle) return 0;
    set_out(st, 0);
    set_out(kst, 0);
    if (handle >= QX512_MAX_HANDLES) return -16;
    qx512_cstruct& s = qx512_cstruct_array[server];
    qx512_handle_entry& h = s.handles[handle];
    if (!handle_open(s, h)) {
        h.result = -14;
        return -14;
    }
    shm_segment* seg = slot_segment(s);
    if (server_shut_down(seg)) {
        h.result = -100;
        return -100;
    }
    if (h.job_block >= shm_auftr_blocks_anz || !block_is_ours(&seg->blocks[h.job_block], s.own_pid)) {
        h.result = -13;
        return -13;
    }
    control_call c{s, h, seg->blocks[h.job_block], seg, h.job_block, older, kind, st, kst};
    return c.run();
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
