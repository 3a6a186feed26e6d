/*
 * Runs AS511 exchanges over the session's line callbacks. An exchange connects, sends a function
 * code, waits for its acceptance, sends the request and collects the answer; the reading exchanges
 * then take a closing answer as well. Every answer lands in the one s->frame, so a new response
 * overwrites the last. Memory requests take their addressing from s->cache, which must therefore
 * match the CPU beforehand.
 */
#include "as511_exchange.h"

#include <cstring>

#include "as511_chars.h"
#include "as511_telegrams.h"

namespace {

void send(as511_session* s, const uint8_t* bytes, size_t n)
{
    s->line.write_bytes(s->line.ctx, bytes, n);
}

void send_byte(as511_session* s, uint8_t c) { send(s, &c, 1); }

void send_dle_ack(as511_session* s)
{
    static const uint8_t dle_ack[2] = {AS511_DLE, AS511_ACK};
    send(s, dle_ack, sizeof dle_ack);
}

int read_char(as511_session* s, int timeout_ms) { return s->line.read_byte(s->line.ctx, timeout_ms); }

bool expect_dle_ack(as511_session* s)
{
    if (read_char(s, AS511_FIRST_WAIT_MS) != AS511_DLE) return false;
    return read_char(s, AS511_NEXT_WAIT_MS) == AS511_ACK;
}

// Set-up, function code and the PLC's 0x16.
bool open_function(as511_session* s, uint8_t function_code)
{
    if (as511_connect(s) != 0) return false;
    send_byte(s, function_code);
    const int n = as511_response(s);
    // A rejected frame gives -1, so the data is looked at only when at least one byte came.
    return n >= 1 && as511_function_accepted(s->frame.data, n);
}

}  // namespace

int as511_connect(as511_session* s)
{
    // Leftover input must go first, or an old byte would be taken for the DLE that answers STX.
    if (s->line.flush_input) s->line.flush_input(s->line.ctx);
    send_byte(s, AS511_STX);
    if (expect_dle_ack(s)) return 0;
    // A failed connect restarts the line but does not try again; the caller has to begin a new
    // exchange.
    if (s->line.restart) s->line.restart(s->line.ctx);
    return 1;
}

int as511_response(as511_session* s)
{
    as511_frame* f = &s->frame;
    as511_frame_start(f);
    // The frame itself ends after at most 2 * 1024 data characters or
    // AS511_DRAIN_MAX dropped ones; this bound only backs that up.
    for (int i = 0; i < 2 * AS511_FRAME_MAX + AS511_DRAIN_MAX + 8; ++i) {
        // The wait is asked for anew each time because it depends on how far the frame has got.
        const int c = read_char(s, as511_frame_wait_ms(f));
        switch (as511_frame_feed(f, c)) {
        case as511_frame_step::read_more:
            break;
        case as511_frame_step::send_ack_read_more:
            send_dle_ack(s);
            break;
        case as511_frame_step::complete:
            send_dle_ack(s);
            return as511_frame_result(f);
        case as511_frame_step::rejected:
            return -1;
        }
    }
    return -1;
}

int hole_von_agspeicher(as511_session* s, uint32_t start, uint32_t stop, uint8_t* dest,
                        size_t dest_cap)
{
    // Testing the order first keeps the unsigned difference from wrapping.
    if (stop < start || stop - start > 1024) return -1;
    const as511_addressing& a = s->cache.addressing;
    // Addresses 0x100 to 0x103 are 4 bytes with divisor 1 and 8 with divisor 2.
    const int64_t payload = int64_t(stop - start + 1) * a.divisor;
    if (payload <= 0 || size_t(payload) > dest_cap) return -1;
    uint8_t request[AS511_REQUEST_MAX];
    const int len = as511_build_read_request(request, sizeof request, start, stop, a.addr32);
    if (len < 0) return -1;

    if (!open_function(s, AS511_FC_READ_MEMORY)) return -1;
    send(s, request, size_t(len));
    if (!expect_dle_ack(s)) return -1;
    const int n = as511_response(s);
    const int lead = as511_check_memory_answer(s->frame.data, n, int(payload), a.addr32);
    if (lead < 0) return -1;
    // The copy must come before the closing response, which reuses the frame. So dest may already
    // be filled when the result is negative.
    std::memcpy(dest, s->frame.data + lead, size_t(payload));
    return as511_response(s);
}

int memory_write(as511_session* s, uint32_t start, const uint8_t* data, size_t n)
{
    uint8_t request[AS511_REQUEST_MAX];
    const bool addr32 = s->cache.addressing.addr32;
    const int len = as511_build_write_request(request, sizeof request, start, data, n, addr32);
    if (len < 0) return -1;

    if (!open_function(s, AS511_FC_WRITE_MEMORY)) return -1;
    send(s, request, size_t(len));
    expect_dle_ack(s);  // some PLCs leave it out
    return as511_response(s);
}

int hole_bausteinparameter(as511_session* s, uint8_t type, uint8_t number, as511_block_entry* out)
{
    uint8_t request[8];
    const int len = as511_build_block_request(request, sizeof request, type, number);
    if (len < 0) return -1;

    if (!open_function(s, AS511_FC_BLOCK_PARAMETERS)) return -1;
    send(s, request, size_t(len));
    if (!expect_dle_ack(s)) return -1;
    const int n = as511_response(s);
    as511_block_entry entry{};
    if (as511_check_block_answer(s->frame.data, n, &entry) < 0) return -1;
    const int closing = as511_response(s);
    // Unlike the memory read, this leaves the caller's entry untouched unless the closing answer
    // succeeds too.
    if (closing >= 0) *out = entry;
    return closing;
}

// A result of 0 does not prove that the CPU is known: a missing DLE ACK or an unusable answer also
// gives 0. Callers check cache.valid, as detect_cpu does between its tries. With a valid cache
// nothing is sent.
int read_system_parameters(as511_session* s)
{
    as511_cache_expire(&s->cache);
    if (s->cache.valid) return 0;

    if (!open_function(s, AS511_FC_SYSTEM_PARAMETERS)) return -1;
    uint8_t request[4];
    const int len = as511_build_system_request(request, sizeof request);
    send(s, request, size_t(len));
    if (!expect_dle_ack(s)) return 0;
    const int n = as511_response(s);
    int cpu_code = 0;
    if (as511_check_system_answer(s->frame.data, n, &cpu_code) < 0) return 0;
    as511_cache_take_cpu(&s->cache, cpu_code);
    return as511_response(s);
}
