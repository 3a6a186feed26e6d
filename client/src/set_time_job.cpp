// Setting the PLC clock (command 5): a 32-bit value at the start of the
// block's buffer; start-only, followed with qxm_control2.
#include <cstdio>
#include <cstring>

#include "job_intern.h"

namespace {

int check_set_time(const job_request& r)
{
    if (!server_number_ok(r.server)) return -50;
    if (debug > 1) std::printf("** SetTime_intern\n");
    if (r.handle >= QX512_MAX_HANDLES) return -16;
    qx512_cstruct& s = qx512_cstruct_array[r.server];
    qx512_handle_entry& h = s.handles[r.handle];
    if (!handle_open(s, h)) return -14;
    shm_segment* seg = slot_segment(s);
    if (server_shut_down(seg)) return -100;
    if (h.job_block >= shm_auftr_blocks_anz) return -12;
    if (!block_is_ours(&seg->blocks[h.job_block], s.own_pid)) return -13;
    if (r.block_typ != 'D' && r.block_typ != 'X') return -4;
    if (r.db < s.lowest_db) return -5;
    if (r.start < 0 || r.start > 65533) return -6;
    if (r.start > 65527) return -8;
    if (r.cpu > 15) return -10;
    return 0;
}

struct set_time_steps {
    job_context& c;
    const job_request& r;
    uint32_t value;
    claim cl{c.blk};
    int n = 0;
    int result = 0;

    step run()
    {
        debug_step("SetTime_intern", n);
        auftr_block& b = c.blk;
        switch (n) {
        case 0:
            c.h.kind = QX512_KIND_SET_TIME;
            c.h.state = 0;
            if (shm_load(b.command) == CMD_IDLE && shm_load(b.saccess) == 0) {
                cl.take();
                n = 1;
                return step::now;
            }
            sleep_ms(5);
            return step::wait;
        case 1:
            if (shm_load(b.saccess) == 0) {
                n = 2;
                return step::now;
            }
            cl.drop();
            sleep_ms(5);
            n = 0;
            return step::wait;
        default: {
            uint8_t* buf = buffer_for(c.seg, c.blk_nr, sizeof value);
            if (!buf) {
                result = -11;
                return step::done;
            }
            std::memcpy(buf, &value, sizeof value);
            bool server_came = shm_load(b.saccess) != 0;
            cl.drop();
            if (server_came) {
                n = 0;
                return step::now;
            }
            shm_store(b.start, static_cast<int32_t>(r.start));
            shm_store(b.count, 4);
            shm_store(b.retval, 0);
            shm_store(b.block_typ, r.block_typ);
            shm_store(b.db_nr, r.db);
            shm_store(b.rcpu, r.cpu);
            shm_store(b.command, CMD_SET_TIME);
            c.h.result = 0;
            c.h.state = 3;
            c.h.status = shm_load(b.status);
            c.h.kstatus = shm_load(b.kstatus);
            result = 0;
            return step::done;
        }
        }
    }
};

}  // namespace

int set_time_intern(const job_request& r, uint32_t value)
{
    int rc = check_set_time(r);
    if (rc != 0) return rc;
    job_context c = context_of(r);
    bool armed = r.timeout_s > 0;
    if (armed) handle_timer_set(c.h, static_cast<int64_t>(r.timeout_s) * 1000);
    c.h.timer_armed = armed;

    set_time_steps st{c, r, value};
    bool done = false;
    while (!done && !(armed && handle_timer_expired(c.h))) {
        if (server_shut_down(c.seg)) return -100;
        step s;
        while ((s = st.run()) == step::now) {
        }
        done = s == step::done;
    }
    if (server_shut_down(c.seg)) return -100;
    if (!done) return -99;
    return st.result;
}
