// Opening and closing job handles: the client side of the segment's
// mailbox, and the close command 90.
#include <cstdio>

#include "client_state.h"
#include "qx7_client.h"

namespace {

constexpr int64_t server_start_wait_ms = 10000;

enum class next { now, wait, stop };

// The mailbox steps; `result` carries the block number or the error.
struct mailbox_open {
    shm_header& hdr;
    int32_t own;
    int32_t size;
    int32_t release;
    int step = 0;
    int result = -99;
    bool answered = false;

    bool cf_is_own() const { return shm_load(hdr.cf_pid) == own && own != 0; }

    next run()
    {
        debug_step("get_qx_link", step);
        switch (step) {
        case 0:
            if ((shm_load(hdr.cf_pid) == 0 && shm_load(hdr.request_pid) == 0) || cf_is_own()) {
                shm_store(hdr.request_pid, own);
                step = 1;
            }
            return next::wait;
        case 1:
            if (cf_is_own()) {
                step = 2;
                return next::now;
            }
            sleep_ms(50);
            step = cf_is_own() ? 2 : 0;
            return next::now;
        case 2:
            shm_store(hdr.req_size, size);
            shm_store(hdr.req_release_time, release);
            shm_store(hdr.com, 1);
            step = 3;
            return cf_is_own() ? next::wait : next::stop;
        case 3:
            if (shm_load(hdr.com_ret) != 0) {
                step = 4;
                return next::now;
            }
            return cf_is_own() ? next::wait : next::stop;
        case 4: {
            int8_t ret = shm_load(hdr.com_ret);
            if (ret == 1) {
                int blk = shm_load(hdr.ablck_nr);
                // A block number the segment does not have is no handle.
                result = blk < shm_auftr_blocks_anz ? blk : -12;
            } else {
                result = ret - 20;
            }
            answered = true;
            if (debug > 1)
                std::printf("get_qx_link:Schritt 4 %s\n", ret == 1 ? "ohne fehler" : "mit fehler");
            shm_store(hdr.com, 0);
            step = 5;
            return next::wait;
        }
        default:
            if (shm_load(hdr.com_ret) == 0) {
                shm_store(hdr.request_pid, 0);
                return next::stop;
            }
            return cf_is_own() ? next::wait : next::stop;
        }
    }
};

}  // namespace

extern "C" {

int qx512m_open_auftr(int server, int size, int timeout_s)
{
    if (!server_number_ok(server)) return -50;
    qx512_cstruct& s = qx512_cstruct_array[server];
    if (!s.attached || !s.segment) return -98;
    int handle = -1;
    for (int h = 0; h < QX512_MAX_HANDLES; ++h) {
        if (s.handles[h].job_block < 0) {
            handle = h;
            break;
        }
    }
    if (handle < 0) return -20;

    shm_segment* seg = slot_segment(s);
    call_timer start_wait(server_start_wait_ms);
    while (shm_load(seg->hdr.server_pid) == 0 && !start_wait.expired()) sleep_ms(100);

    call_timer deadline(static_cast<int64_t>(timeout_s) * 1000);
    mailbox_open m{seg->hdr, s.own_pid, size, static_cast<int32_t>(s.release_time)};
    bool timed_out = false;
    for (;;) {
        if (deadline.expired()) {
            timed_out = true;
            break;
        }
        if (server_shut_down(seg)) return -100;
        next n = m.run();
        if (n == next::stop) break;
        if (n == next::wait) sleep_ms(50);
    }
    if (server_shut_down(seg)) return -100;
    // An answer that arrived is kept even if the wait for the mailbox's
    // clearing ran out: the server has given the block to this pid.
    if (timed_out && !m.answered) return -99;
    if (m.result < 0) return m.result;
    qx512_handle_entry& h = s.handles[handle];
    h.job_block = static_cast<int16_t>(m.result);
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
    if (!server_number_ok(server)) return -50;
    if (handle >= QX512_MAX_HANDLES) return -16;
    qx512_cstruct& s = qx512_cstruct_array[server];
    qx512_handle_entry& h = s.handles[handle];
    if (!handle_open(s, h)) return 0;
    shm_segment* seg = slot_segment(s);
    int blk = h.job_block;
    if (blk >= shm_auftr_blocks_anz) {
        h.job_block = -1;
        return 0;
    }
    auftr_block& b = seg->blocks[blk];

    if (timeout_s <= 0) return -99;
    call_timer deadline(static_cast<int64_t>(timeout_s) * 1000);
    int step = 0;
    bool done = false;
    bool taken_back = false;
    while (!done) {
        if (deadline.expired()) break;
        if (server_shut_down(seg)) break;
        // A block the server has taken back (release time-out, or an earlier
        // close that timed out) may already serve another client: a close
        // command written into it would end that client's job. Nothing is
        // left to release, and the server has cleared the claim with it.
        if (step <= 2 && !block_is_ours(&b, s.own_pid)) {
            taken_back = true;
            break;
        }
        if (step <= 2) debug_step("rm_auftr", step);
        switch (step) {
        case 0:
            if (shm_load(b.saccess) == 0) {
                shm_store(b.caccess, 1);
                step = 1;
            } else {
                sleep_ms(100);
            }
            break;
        case 1:
            if (shm_load(b.saccess) == 0) {
                step = 2;
            } else {
                shm_store(b.caccess, 0);
                sleep_ms(100);
                step = 0;
            }
            break;
        case 2:
            shm_store(b.caccess, 0);
            shm_store(b.retval, 0);
            shm_store(b.command, CMD_CLOSE);
            sleep_ms(10);
            step = 3;
            break;
        default: {
            uint8_t cmd = shm_load(b.command);
            if (debug > 1)
                std::printf("rm_auftr:Schritt 3 : command = %i Auftragsnummer = %i\n",
                            static_cast<int>(static_cast<int8_t>(cmd)), blk);
            if (cmd == CMD_FREE || shm_load(b.pid) != s.own_pid) {
                done = true;
            } else {
                sleep_ms(100);
            }
        }
        }
    }
    // A claim never outlives the call: the server would skip the block forever.
    if (step == 1 && !taken_back) shm_store(b.caccess, 0);
    if (server_shut_down(seg)) return -100;
    if (!done && !taken_back) return -99;
    h.job_block = -1;
    h.kind = 0;
    h.state = -1;
    h.dest = nullptr;
    h.dest_count = 0;
    return 0;
}

int qx7m_close_task(int server, unsigned char handle, int timeout_s)
{
    return qx512m_close_auftr(server, handle, timeout_s);
}

}  // extern "C"
