#include "sim_blocks.h"

#include <algorithm>
#include <cstdlib>

#include "log.h"

namespace {

// A flat table, so a job finds its block in one step; an entry is a single
// pointer to keep the idle server small.
sim_db* table[sim_cpu_count * sim_db_count];

sim_db*& entry(int cpu, int number) { return table[cpu * sim_db_count + number]; }

// Stretches of the table that may hold a block: clearing walks only these,
// not all 16 x 61000 entries (DELDBS may come many times in one rc-file).
constexpr int stretch = 1024;
constexpr int stretch_count = (sim_cpu_count * sim_db_count + stretch - 1) / stretch;
bool used[stretch_count];

void mark_used(int cpu, int number) { used[(cpu * sim_db_count + number) / stretch] = true; }

bool in_table(int cpu, int number)
{
    return cpu >= 0 && cpu < sim_cpu_count && number >= 0 && number < sim_db_count;
}

void free_entry(sim_db*& e)
{
    if (!e) return;
    std::free(e->data);
    std::free(e);
    e = nullptr;
}

// Frees every block, from the last entry to the first (the order of the
// log lines at high debug levels).
void free_all(bool log)
{
    for (int s = stretch_count - 1; s >= 0; --s) {
        if (!used[s]) continue;
        int end = std::min((s + 1) * stretch, sim_cpu_count * sim_db_count);
        for (int i = end - 1; i >= s * stretch; --i) {
            sim_db*& e = table[i];
            if (!e) continue;
            if (log) log_printf('S', "  delete CPU %2i DB %5i", i / sim_db_count, i % sim_db_count);
            free_entry(e);
        }
        used[s] = false;
    }
}

}  // namespace

int sim_db_create(int cpu, int number, uint32_t size)
{
    if (!in_table(cpu, number)) return -1;
    if (Debuglevel > 5) log_printf('T', "  generate CPU %2i DB %5i SIZE %5i ..", cpu, number, static_cast<int>(size));
    sim_db*& e = entry(cpu, number);
    free_entry(e);
    mark_used(cpu, number);
    e = static_cast<sim_db*>(std::calloc(1, sizeof(sim_db)));
    if (!e) return -1;
    e->size = size;
    // One byte at least, so that a block of size 0 still counts as having data.
    e->data = static_cast<uint8_t*>(std::calloc(size > 0 ? size : 1, 1));
    if (!e->data) return -1;
    if (Debuglevel > 5) log_printf('B', "done");
    return 0;
}

void sim_db_init_default()
{
    if (Debuglevel > 5) log_printf('S', "initiate the simulation DBs");
    free_all(false);
    for (int cpu = 0; cpu <= 3; ++cpu)
        for (int db = 1; db <= 255; ++db) sim_db_create(cpu, db, 512);
}

void sim_db_delete_all()
{
    if (Debuglevel > 5) log_printf('S', "delete the simulation DBs");
    free_all(Debuglevel > 5);
}

sim_db* sim_db_find(int cpu, char block_typ, int number)
{
    if (block_typ == 'X') number += sim_dx_offset;
    else if (block_typ != 'D') return nullptr;
    if (!in_table(cpu, number)) return nullptr;
    sim_db* e = entry(cpu, number);
    return e && e->data ? e : nullptr;
}
