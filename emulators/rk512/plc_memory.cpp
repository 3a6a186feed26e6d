/*
 * Answers RK512 telegrams from block images held in memory. A command telegram sets the job's
 * letter, area, block, position and remaining bytes; continuation telegrams carry only on from
 * that state, so telegrams must be passed in the order they arrive. Both kinds end in the same
 * step, which moves one chunk and advances the position. Images are created at first use, filled
 * with a computable pattern.
 */
#include "plc_memory.h"

#include <algorithm>

#include "rk512_telegrams.h"

namespace rk512_emulator {

namespace {

constexpr int db_bytes = 4096 + 512;

std::vector<uint8_t> header(uint8_t first, uint8_t error)
{
    return {first, 0x00, 0x00, error};
}

}  // namespace

uint8_t plc_memory::initial_byte(int cpu, int db, int offset)
{
    // CPU 1, DB 10, offset 3 gives 16 + 10 + 21 = 47.
    return static_cast<uint8_t>(cpu * 16 + db + offset * 7);
}

std::vector<uint8_t>& plc_memory::block(int cpu, char area, int db)
{
    for (auto& b : blocks_)
        if (b.cpu == cpu && b.area == area && b.db == db) return b.data;
    db_image img{cpu, area, db, std::vector<uint8_t>(db_bytes)};
    for (int k = 0; k < db_bytes; ++k) img.data[k] = initial_byte(cpu, db, k);
    blocks_.push_back(std::move(img));
    return blocks_.back().data;
}

int plc_memory::size_of(char area, int db) const
{
    if (db_sizes_.empty() || area != 'D') return db_bytes;
    return db >= 0 && static_cast<size_t>(db) < db_sizes_.size() ? db_sizes_[static_cast<size_t>(db)] : 0;
}

plc_reaction plc_memory::react(const uint8_t* t, int n)
{
    plc_reaction r;
    if (n >= rk512_command_size && t[0] == 0x00) {
        letter_ = static_cast<char>(t[2]);
        area_ = static_cast<char>(t[3]);
        db_ = t[4];
        next_ = t[5] * 2;
        remaining_ = ((t[6] << 8) | t[7]) * 2;
        const int cpu = mpi_ ? cpu_ : (t[9] >> 4);
        // A one-word write to DB 0, word 3 is not stored: its second byte selects the CPU for
        // later jobs.
        if (mpi_ && letter_ == 'A' && area_ == 'D' && db_ == 0 && t[5] == 3 && remaining_ == 2 && n >= 12) {
            cpu_ = t[11];
            r.cpu_selected = true;
            r.cpu = cpu_;
            r.bytes = header(0x00, 0);
            remaining_ = 0;
            return r;
        }
        cpu_of_job_ = cpu;
        return chunk(r, t + rk512_command_size, n - rk512_command_size, 0x00);
    }
    // A continuation counts only while a job has bytes left; otherwise it gets error 0x10.
    if (n >= rk512_continuation_size && t[0] == 0xFF && remaining_ > 0)
        return chunk(r, t + rk512_continuation_size, n - rk512_continuation_size, 0xFF);
    r.bytes = header(t[0] == 0xFF ? 0xFF : 0x00, 0x10);
    return r;
}

plc_reaction& plc_memory::chunk(plc_reaction& r, const uint8_t* data, int n, uint8_t first)
{
    std::vector<uint8_t>& mem = block(cpu_of_job_, area_, db_);
    const int size = std::min(remaining_, rk512_chunk);
    r.bytes = header(first, 0);
    // Checked per chunk, so a long job can succeed at first and fail only at the chunk that
    // crosses the end.
    if (next_ + size > size_of(area_, db_)) {
        r.bytes[3] = 0x0A;  // beyond the block
        remaining_ = 0;
        return r;
    }
    if (letter_ == 'E') {
        for (int k = 0; k < size; ++k) r.bytes.push_back(mem[static_cast<size_t>(next_ + k)]);
    } else if (letter_ == 'A') {
        for (int k = 0; k < size && k < n; ++k) mem[static_cast<size_t>(next_ + k)] = data[k];
    } else {
        r.bytes[3] = 0x10;  // unknown job
    }
    next_ += size;
    remaining_ -= size;
    return r;
}

}  // namespace rk512_emulator
