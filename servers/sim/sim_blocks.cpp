#include "sim_blocks.h"

#include <cstdlib>

#include "log.h"

namespace {

// A flat table, so a job finds its block in one step; an entry is a single
// pointer to keep the idle server small.
sim_db* table[sim_cpu_count * sim_db_count];

sim_db*& entry(int cpu, int number) { return table[cpu * sim_db_count + number]; }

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

}  // namespace

int sim_db_create(int cpu, int number, uint32_t size)
{
    if (!in_table(cpu, number)) return -1;
    if (Debuglevel > 5) log_printf('T', "  generate CPU %2i DB %5i SIZE %5i ..", cpu, number, static_cast<int>(size));
    sim_db*& e = entry(cpu, number);
    free_entry(e);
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
    for (auto& e : table) free_entry(e);
    for (int cpu = 0; cpu <= 3; ++cpu)
        for (int db = 1; db <= 255; ++db) sim_db_create(cpu, db, 512);
}

void sim_db_delete_all()
{
    if (Debuglevel > 5) log_printf('S', "delete the simulation DBs");
    for (int cpu = sim_cpu_count - 1; cpu >= 0; --cpu)
        for (int db = sim_db_count - 1; db >= 0; --db) {
            sim_db*& e = entry(cpu, db);
            if (!e) continue;
            if (Debuglevel > 5) log_printf('S', "  delete CPU %2i DB %5i", cpu, db);
            free_entry(e);
        }
}

sim_db* sim_db_find(int cpu, char block_typ, int number)
{
    if (block_typ == 'X') number += sim_dx_offset;
    else if (block_typ != 'D') return nullptr;
    if (!in_table(cpu, number)) return nullptr;
    sim_db* e = entry(cpu, number);
    return e && e->data ? e : nullptr;
}
