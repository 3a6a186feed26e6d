// RK 512 command, continuation and CPU-select telegrams and the checks of
// the PLC's reaction telegrams.
#pragma once

#include <cstdint>

inline constexpr int rk512_chunk = 128;
inline constexpr int rk512_command_size = 10;
inline constexpr int rk512_continuation_size = 4;
inline constexpr int rk512_cpu_select_size = 12;
inline constexpr int rk512_reaction_header = 4;
// Reaction with data wrong in length or contents / write reaction of the wrong kind.
inline constexpr uint8_t rk512_kstatus_length = 0x34;
inline constexpr uint8_t rk512_kstatus_kind = 0x36;

struct rk512_job {
    char letter;  // 'E' fetch, 'A' send
    char area;    // 'D' or 'X'
    int db;
    int start;    // bytes
    int count;    // bytes
    uint8_t km_byte;
    uint8_t km_bit;
    uint8_t rcpu;
};

// Each returns the telegram's length.
int rk512_command(uint8_t out[rk512_command_size], const rk512_job& job);
int rk512_continuation(uint8_t out[rk512_continuation_size], char letter, char area);
int rk512_cpu_select(uint8_t out[rk512_cpu_select_size], uint8_t rcpu);

// Verdict on a reaction to a fetch telegram that asked for `chunk` bytes.
struct rk512_verdict {
    enum kind_t { data, plc_error, wrong } kind;
    uint8_t error;  // the PLC's error number (plc_error), or the kstatus to set (wrong)
    bool resync;    // the line is in doubt
};
rk512_verdict rk512_check_fetch_reaction(const uint8_t* r, int len, int chunk);
// Reaction to a send telegram: first telegram (byte 0 = 0x00) or continuation (0xFF).
rk512_verdict rk512_check_write_reaction(const uint8_t* r, int len, bool first);
// Reaction to the CPU-select telegram.
bool rk512_select_reaction_ok(const uint8_t* r, int len);
