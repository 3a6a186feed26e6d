/*
 * Lays out the RK512 command, continuation and CPU-select telegrams byte by byte and sorts the
 * reactions into data, PLC error or wrong. The builders fill fixed sizes, so out must have room
 * for the whole constant. The checks keep no state; the caller tells them which chunk or reaction
 * it expects.
 */
#include "rk512_telegrams.h"

int rk512_command(uint8_t out[rk512_command_size], const rk512_job& job)
{
    // The job counts bytes, the telegram words: start 20 and count 300 are sent as 0x0A and 0x00
    // 0x96.
    const int words = job.count / 2;
    out[0] = 0x00;
    out[1] = 0x00;
    out[2] = static_cast<uint8_t>(job.letter);
    out[3] = static_cast<uint8_t>(job.area);
    out[4] = (job.area == 'D' || job.area == 'X') ? static_cast<uint8_t>(job.db & 0xFF) : 0;
    out[5] = static_cast<uint8_t>(job.start / 2);
    out[6] = static_cast<uint8_t>((words >> 8) & 0xFF);
    out[7] = static_cast<uint8_t>(words & 0xFF);
    out[8] = job.km_byte;
    // km_bit fills the low 4 bits and rcpu the high 4: 5 and 2 give 0x25.
    out[9] = static_cast<uint8_t>((job.km_bit & 0x0F) | (job.rcpu << 4));
    return rk512_command_size;
}

int rk512_continuation(uint8_t out[rk512_continuation_size], char letter, char area)
{
    out[0] = 0xFF;
    out[1] = 0x00;
    out[2] = static_cast<uint8_t>(letter);
    out[3] = static_cast<uint8_t>(area);
    return rk512_continuation_size;
}

int rk512_cpu_select(uint8_t out[rk512_cpu_select_size], uint8_t rcpu)
{
    const uint8_t t[rk512_cpu_select_size] = {0x00, 0x00, 'A', 'D', 0x00, 0x03, 0x00, 0x01, 0xFF, 0xFF, 0x00, rcpu};
    for (int k = 0; k < rk512_cpu_select_size; ++k) out[k] = t[k];
    return rk512_cpu_select_size;
}

rk512_verdict rk512_check_fetch_reaction(const uint8_t* r, int len, int chunk)
{
    // Tested before the data case, so a chunk of 0 ends here too and never yields the data
    // verdict.
    if (len == rk512_reaction_header) {
        if (r[3] != 0) return {rk512_verdict::plc_error, r[3], false};
        return {rk512_verdict::wrong, rk512_kstatus_length, false};  // no data although asked for
    }
    if (len == chunk + rk512_reaction_header && r[1] == 0 && r[2] == 0) {
        if (r[3] != 0) return {rk512_verdict::plc_error, r[3], false};
        return {rk512_verdict::data, 0, false};
    }
    return {rk512_verdict::wrong, rk512_kstatus_length, true};
}

// first picks the expected r[0], the same byte that rk512_command (0x00) or rk512_continuation
// (0xFF) put in front. Kind is judged before length and length before the PLC error, so the first
// mismatch decides the code reported.
rk512_verdict rk512_check_write_reaction(const uint8_t* r, int len, bool first)
{
    // A reaction too short to carry its kind is of the wrong kind.
    if (len < 3 || r[0] != (first ? 0x00 : 0xFF) || r[1] != 0 || r[2] != 0)
        return {rk512_verdict::wrong, rk512_kstatus_kind, true};
    if (len != rk512_reaction_header) return {rk512_verdict::wrong, rk512_kstatus_length, true};
    if (r[3] != 0) return {rk512_verdict::plc_error, r[3], true};
    return {rk512_verdict::data, 0, false};
}

bool rk512_select_reaction_ok(const uint8_t* r, int len)
{
    // Takes either kind of reaction, unlike the write check; the length test stands first so that
    // a short one is not read.
    return len == rk512_reaction_header && (r[0] == 0x00 || r[0] == 0xFF) && r[1] == 0 && r[2] == 0 && r[3] == 0;
}
