// The simulated data blocks: one table entry per (CPU, block number).
#pragma once

#include <cstdint>

inline constexpr int sim_cpu_count = 16;
inline constexpr int sim_db_count = 61000;  // numbers 0..60999
inline constexpr int sim_dx_offset = 256;   // DX n is DB n + 256

struct sim_db {
    uint32_t size;
    uint8_t* data;  // size bytes, zero-filled when created; null when none could be had
};

// 0, or -1 when memory for the record or the data cannot be had. Re-creating
// a block frees its old data. cpu and number must lie in the table.
int sim_db_create(int cpu, int number, uint32_t size);
void sim_db_init_default();
void sim_db_delete_all();
// The block a job addresses, or null (no such block, unknown block type,
// CPU or number outside the table).
sim_db* sim_db_find(int cpu, char block_typ, int number);
