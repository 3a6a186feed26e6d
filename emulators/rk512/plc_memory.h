// The PLC's data blocks and its RK 512 side: command and continuation
// telegrams in, reaction telegrams out.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace rk512_emulator {

struct plc_reaction {
    std::vector<uint8_t> bytes;
    bool cpu_selected = false;  // the telegram was the MPI adapter's CPU select
    int cpu = 0;
};

class plc_memory {
public:
    // db_sizes: bytes of data block n at [n]; empty gives every block its full size.
    plc_memory(bool mpi, std::vector<int> db_sizes) : mpi_(mpi), db_sizes_(std::move(db_sizes)) {}
    // The reaction to one received telegram.
    plc_reaction react(const uint8_t* t, int n);
    // What a data block holds before anything is written: a pattern of CPU, DB and offset.
    static uint8_t initial_byte(int cpu, int db, int offset);

private:
    std::vector<uint8_t>& block(int cpu, char area, int db);
    int size_of(char area, int db) const;
    plc_reaction& chunk(plc_reaction& r, const uint8_t* data, int n, uint8_t first);

    struct db_image {
        int cpu;
        char area;
        int db;
        std::vector<uint8_t> data;
    };
    std::vector<db_image> blocks_;
    bool mpi_;
    std::vector<int> db_sizes_;
    int cpu_ = 0;          // selected through the adapter
    int cpu_of_job_ = 0;
    // The job the continuations belong to.
    char letter_ = 0;
    char area_ = 0;
    int db_ = 0;
    int next_ = 0;       // byte offset of the next chunk
    int remaining_ = 0;  // bytes still to come or go
};

}  // namespace rk512_emulator
