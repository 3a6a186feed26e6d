#include "as511_link.h"

#include <cstring>

#include "as511_exchange.h"
#include "as511_job.h"
#include "job_blocks.h"
#include "log.h"
#include "rc_reader.h"
#include "serial_port.h"
#include "server_state.h"
#include "server_stats.h"

as511_session as511_state{};

namespace {

// AS511 fixes the line; BAUD, PARITY and FLOW are only checked.
inline constexpr int as511_baud = 9600;
inline constexpr char as511_parity = 'E';
inline constexpr char as511_no_flow = 'N';
inline constexpr int system_parameter_tries = 2;

auftr_block* block_at(int i) { return &shm_base->blocks[i]; }

// Once the running job's block is released the job must end soon: the line
// then stays quiet and every wait ends at once, so the attempts run out.
void port_write(void*, const uint8_t* bytes, size_t n)
{
    if (serial_job_lost()) return;
    serial_write_block(bytes, static_cast<int>(n));
}

int port_read(void*, int timeout_ms)
{
    if (serial_job_lost()) return serial_timeout;
    return serial_read_char(timeout_ms);
}

// Every exchange begins here, so the clients' mailbox is served between
// exchanges while a long job runs.
void port_flush(void*)
{
    serial_serve_mailbox();
    serial_flush_input();
}

void port_restart(void*)
{
    if (serial_job_lost()) return;
    serial_send_break();
    serial_reopen();
}

void add_counters(void* ctx, const as511_counters& taken)
{
    const int i = *static_cast<const int*>(ctx);
    if (serial_job_lost()) return;
    auftr_block* b = block_at(i);
    b->n_send = static_cast<uint8_t>(taken.writes);
    b->n_send_err = static_cast<uint8_t>(taken.write_failures);
    b->n_recv = static_cast<uint8_t>(taken.reads);
    b->n_recv_err = static_cast<uint8_t>(taken.read_failures);
    b->tot_send += b->n_send;
    b->tot_send_err += b->n_send_err;
    b->tot_recv += b->n_recv;
    b->tot_recv_err += b->n_recv_err;
    stats_line_add(b->n_send, b->n_send_err, b->n_recv, b->n_recv_err);
}

int open_line()
{
    const as511_line line = {nullptr, port_write, port_read, port_flush, port_restart};
    as511_session_init(&as511_state, line, {nullptr, as511_steady_now_ms});
    return serial_open(rc_port, as511_baud, as511_parity, as511_no_flow, rc_iodebug ? 1 : 0);
}

// Only the line counters: AS511 has no line to clean.
void resync()
{
    as511_counters_take(&as511_state);
    as511_state.resync = false;
}

void detect_cpu()
{
    for (int k = 0; k < system_parameter_tries && !as511_state.cache.valid; ++k)
        read_system_parameters(&as511_state);
    if (as511_state.cache.valid)
        log_printf('T', " [13a] S5 CPU Code is %d\n", as511_state.cache.cpu_code);
    else
        log_printf('T', "[13b] cannot detect S5 CPU Code\n");
}

as511_job_params job_params(const job_record& j)
{
    const bool has_buffer = job_mirror_buffer(j.block) != nullptr && job_span_ok(j.block, 0, j.count);
    return {j.block_typ, j.db_nr, j.start, j.count, has_buffer};
}

// One job through the session: the serial loop's resync flag goes in and
// comes back, and what the job set lands in the slot unless the block was
// released meanwhile.
template <class Run>
int on_line(const job_record& j, job_result& slot, Run run)
{
    int ctx = j.block;
    as511_state.resync = serial_resync;
    const as511_job_outcome o = run(as511_counter_sink{&ctx, add_counters});
    serial_resync = as511_state.resync;
    if (serial_job_lost()) return o.code;
    if (o.status_set) slot.status = static_cast<uint8_t>(o.status);
    if (o.kstatus_set) slot.kstatus = static_cast<uint8_t>(o.kstatus);
    return o.code;
}

int fetch(const job_record& j, job_result& slot)
{
    const int i = j.block;
    const as511_job_params p = job_params(j);
    // Read into our own copy of the span: a block released meanwhile may
    // have handed its mirror span to another block. Chunks not read keep
    // what the mirror held.
    static uint8_t words[4096];
    const size_t size = p.has_buffer && j.count <= 4096 ? static_cast<size_t>(j.count) : 0;
    if (size > 0) std::memcpy(words, job_mirror_buffer(i), size);
    const int code = on_line(j, slot, [&](as511_counter_sink sink) {
        return job_fetch_as511(&as511_state, p, words, size, sink);
    });
    if (!serial_job_lost() && size > 0) std::memcpy(job_mirror_buffer(i), words, size);
    return code;
}

int write(const job_record& j, job_result& slot)
{
    const int i = j.block;
    const as511_job_params p = job_params(j);
    const uint8_t* data = p.has_buffer ? job_mirror_buffer(i) : nullptr;
    const size_t size = p.has_buffer ? static_cast<size_t>(j.count) : 0;
    return on_line(j, slot, [&](as511_counter_sink sink) {
        return job_write_as511(&as511_state, p, data, size, sink);
    });
}

}  // namespace

const serial_link as511_link = {
    .name = "AS511",
    .open_line = open_line,
    .resync = resync,
    .after_clean = detect_cpu,
    .fetch = fetch,
    .write = write,
};
