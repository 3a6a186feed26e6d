// Opening and closing job handles: the client side of the segment's
// mailbox, and the close command 90.
#include <cstdio>

#include "job_steps.h"
#include "late_blocks.h"
#include "qx7_client.h"

namespace {

constexpr int64_t server_start_wait_ms = 10000;
// How long an open that gave up waits for the server to let the mailbox
// go; a server busy with a long serial job serves it between chunks.
constexpr int64_t give_up_wait_ms = 2000;

// The mailbox steps; `result` carries the block number or the error.
struct mailbox_open : step_machine {
    shm_segment* seg;
    int32_t own;
    int32_t size;
    int32_t release;
    bool wakes;
    int result = RET_CLIENT_TIMEOUT;
    bool answered = false;

    // A request_pid and a com are rung, so the server answers in its next
    // pass; each pause waits on the mailbox word the server writes next.
    bool looked_again = false;

    mailbox_open(shm_segment* s, int32_t own_pid, int32_t req_size, int32_t req_release, bool wake)
        : seg(s), own(own_pid), size(req_size), release(req_release), wakes(wake)
    {
    }

    shm_segment* segment() const { return seg; }
    // No block is the client's yet.
    bool still_ours() const { return true; }

    bool cf_is_own() const { return shm_load(seg->hdr.cf_pid) == own && own != 0; }

    // The wait of a step that goes on only while the mailbox is still ours.
    step wait_if_own() { return cf_is_own() ? wait_for(50) : step::done; }

    // Steps 0 and 1 wait for cf_pid, the later ones for com_ret.
    uint32_t* wake_word() const
    {
        if (!wakes) return nullptr;
        return n <= 1 ? cf_pid_word(seg->hdr) : com_word(seg->hdr);
    }

    step run()
    {
        shm_header& hdr = seg->hdr;
        debug_step("get_qx_link", n);
        switch (n) {
        case 0:
            if ((shm_load(hdr.cf_pid) == 0 && shm_load(hdr.request_pid) == 0) || cf_is_own()) {
                shm_store(hdr.request_pid, own);
                ring_if(wakes, seg);
                n = 1;
            }
            return wait_for(50);
        case 1:
            // Not ours yet: one more look after 50 ms, then ask again.
            if (!cf_is_own()) {
                if (!looked_again) {
                    looked_again = true;
                    return wait_for(50);
                }
                looked_again = false;
                n = 0;
                return step::now;
            }
            looked_again = false;
            n = 2;
            return step::now;
        case 2:
            shm_store(hdr.req_size, size);
            shm_store(hdr.req_release_time, release);
            shm_store(hdr.com, 1);
            ring_if(wakes, seg);
            n = 3;
            return wait_if_own();
        case 3:
            if (shm_load(hdr.com_ret) != 0) {
                n = 4;
                return step::now;
            }
            return wait_if_own();
        case 4:
            take_answer(shm_load(hdr.com_ret));
            n = 5;
            return wait_for(50);
        default:
            if (shm_load(hdr.com_ret) == 0) {
                shm_store(hdr.request_pid, 0);
                ring_if(wakes, seg);
                return step::done;
            }
            return wait_if_own();
        }
    }

    void take_answer(int8_t ret)
    {
        if (ret == 1) {  // done
            int blk = shm_load(seg->hdr.ablck_nr);
            // A block number the segment does not have is no handle.
            result = blk < shm_auftr_blocks_anz ? blk : RET_BAD_HANDLE;
        } else {
            result = ret - 20;  // -1 gives RET_NO_FREE_BLOCK, -2 RET_NO_BUFFER_SPACE
        }
        answered = true;
        if (debug > 1) std::printf("get_qx_link:Schritt 4 %s\n", ret == 1 ? "ohne fehler" : "mit fehler");
        shm_store(seg->hdr.com, 0);
        ring_if(wakes, seg);
    }

    // Waits (bounded) until done() holds; false when it never did.
    template <class Done>
    bool settle(Done done) const
    {
        call_timer t(give_up_wait_ms);
        while (!done()) {
            if (server_shut_down(seg) || t.expired()) return done();
            sleep_ms(5);
        }
        return true;
    }

    // The open ends before its steps did (time-out, or the mailbox taken
    // away): the mailbox is left as the protocol's end leaves it. An answer
    // that came is taken, a command not yet answered is taken back, com is
    // 0 and request_pid clear, so that the next client need not wait out
    // the server's 30 s hold. True once the server can give this request
    // nothing more; otherwise a block may still come, and must go back.
    bool give_up()
    {
        shm_header& hdr = seg->hdr;
        const bool asked = n >= 3;  // com 1 has been written
        if (asked && !answered && cf_is_own()) {
            int8_t ret = shm_load(hdr.com_ret);
            if (ret != 0 && ret != RET_SHUTDOWN) {
                take_answer(ret);
            } else {
                shm_store(hdr.com, 0);
            }
        }
        if (answered) settle([&] { return shm_load(hdr.com_ret) == 0 || !cf_is_own(); });
        if (shm_load(hdr.request_pid) == own) shm_store(hdr.request_pid, 0);
        ring_if(wakes, seg);
        if (!asked || answered) return true;
        // The server may have read com 1 just before it went back to 0; it
        // is done with it once it has cleared the mailbox it held for us.
        return settle([&] { return !cf_is_own(); });
    }
};

// The close command: claim the block, write command 90, wait until the
// server has released it.
struct close_steps : block_steps {
    explicit close_steps(job_context& ctx) : block_steps(ctx) {}

    // Once the close command is written, the block going back to the
    // server is what the last step waits for.
    bool still_ours() { return n > 2 || block_steps::still_ours(); }

    step run()
    {
        auftr_block& b = c.blk;
        if (n <= 2) debug_step("rm_auftr", n);
        switch (n) {
        case 0:
            if (shm_load(b.saccess) != 0) return wait_for(100);
            cl.take();
            n = 1;
            return step::now;
        case 1:
            if (shm_load(b.saccess) == 0) {
                n = 2;
                return step::now;
            }
            cl.drop();
            n = 0;
            return wait_for(100);
        case 2:
            cl.drop();
            shm_store(b.retval, RET_RUNNING);
            shm_store(b.command, CMD_CLOSE);
            ring();
            n = 3;
            return wait_for(10);
        default: {
            uint8_t cmd = shm_load(b.command);
            if (debug > 1)
                std::printf("rm_auftr:Schritt 3 : command = %i Auftragsnummer = %i\n",
                            static_cast<int>(static_cast<int8_t>(cmd)), c.blk_nr);
            if (cmd == CMD_FREE || shm_load(b.pid) != c.slot.own_pid) return step::done;
            return wait_for(100);
        }
        }
    }
};

void mark_closed(qx512_handle_entry& h)
{
    h.job_block = -1;
    h.kind = 0;
    h.state = -1;
    h.dest = nullptr;
    h.dest_count = 0;
}

}  // namespace

extern "C" {

int qx512m_open_auftr(int server, int size, int timeout_s)
{
    if (!server_number_ok(server)) return RET_BAD_SERVER;
    qx512_cstruct& s = qx512_cstruct_array[server];
    if (!s.attached || !s.segment) return RET_NO_SERVER;
    int handle = -1;
    for (int h = 0; h < QX512_MAX_HANDLES; ++h) {
        if (s.handles[h].job_block < 0) {
            handle = h;
            break;
        }
    }
    if (handle < 0) return RET_NO_CLIENT_HANDLE;

    shm_segment* seg = slot_segment(s);
    call_timer start_wait(server_start_wait_ms);
    // A server that has shut down will never start on this segment.
    while (shm_load(seg->hdr.server_pid) == 0 && !server_shut_down(seg) && !start_wait.expired()) sleep_ms(100);

    const uint64_t before = blocks_of(seg, s.own_pid);
    call_timer deadline(static_cast<int64_t>(timeout_s) * 1000);
    mailbox_open m{seg, s.own_pid, size, static_cast<int32_t>(s.release_time), slot_wakes(s)};
    ended e = run_steps(m, [&] { return deadline.expired(); });
    if (e == ended::shut_down) return RET_SHUTDOWN;
    if (e == ended::timed_out || !m.answered) {
        bool settled = m.give_up();
        if (server_shut_down(seg)) return RET_SHUTDOWN;
        if (!m.answered) {
            if (settled)
                close_late_blocks(server, before, 2);
            else
                late_blocks_remember(server, before);
            return RET_CLIENT_TIMEOUT;
        }
    }
    // An answer that arrived is kept even if the call's time ran out: the
    // server has given the block to this pid.
    if (m.result < 0) return m.result;
    qx512_handle_entry& h = s.handles[handle];
    h.job_block = static_cast<int16_t>(m.result);
    // This client rings after each command, so the server need not look for it.
    if (slot_wakes(s)) shm_store(seg->blocks[m.result].client_rings, ring_mark);
    h.kind = 0;
    h.state = -1;
    h.result = 0;
    h.status = 0;
    h.kstatus = 0;
    h.dest = nullptr;
    h.dest_count = 0;
    h.timer_armed = 0;
    return handle;
}

int qx7m_open_task(int server, int timeout_s) { return qx512m_open_auftr(server, 0, timeout_s); }

int qx512m_close_auftr(int server, unsigned char handle, int timeout_s)
{
    if (!server_number_ok(server)) return RET_BAD_SERVER;
    if (handle >= QX512_MAX_HANDLES) return RET_BAD_CLIENT_HANDLE;
    qx512_cstruct& s = qx512_cstruct_array[server];
    qx512_handle_entry& h = s.handles[handle];
    if (!handle_open(s, h)) return 0;
    if (h.job_block >= shm_auftr_blocks_anz) {
        h.job_block = -1;
        return 0;
    }

    if (timeout_s <= 0) return RET_CLIENT_TIMEOUT;
    call_timer deadline(static_cast<int64_t>(timeout_s) * 1000);
    job_context c = context_of(server, handle);
    close_steps cs{c};
    // A block the server has taken back (release time-out, or an earlier
    // close that timed out) may already serve another client: a close
    // command written into it would end that client's job. Nothing is left
    // to release then.
    switch (run_steps(cs, [&] { return deadline.expired(); })) {
    case ended::shut_down: return RET_SHUTDOWN;
    case ended::timed_out: return RET_CLIENT_TIMEOUT;
    case ended::taken_back:
    case ended::done: break;
    }
    mark_closed(h);
    return 0;
}

int qx7m_close_task(int server, unsigned char handle, int timeout_s)
{
    return qx512m_close_auftr(server, handle, timeout_s);
}

}  // extern "C"
