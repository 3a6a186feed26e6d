/*
 * Defines the slot table, the debug level and a separate table of wake-up switches. The switches
 * are not part of the public slot record; they are found by the record's position in the slot
 * table.
 */
#include "client_state.h"
#include "client_wake.h"

#include <cstdio>

namespace {

constexpr qx512_cstruct closed_slots_init()
{
    qx512_cstruct s{};
    for (auto& h : s.handles) {
        h.job_block = -1;
        h.state = -1;
    }
    return s;
}

}  // namespace

namespace qxclient {
int debug = 0;
}

// Every handle starts closed, also before the first attach; constant
// initialisation, so even calls from other static constructors see it.
constinit qx512_cstruct qx512_cstruct_array[QX512_MAX_SERVERS] = {
    closed_slots_init(), closed_slots_init(), closed_slots_init(), closed_slots_init(),
    closed_slots_init(), closed_slots_init(), closed_slots_init(), closed_slots_init(),
    closed_slots_init(), closed_slots_init(),
};

void debug_step(const char* proc, int step)
{
    if (debug > 1) std::printf("%s:Schritt %d\n", proc, step);
}

extern "C" qx512_cstruct* getserver(int server)
{
    if (!server_number_ok(server)) return nullptr;
    return &qx512_cstruct_array[server];
}

namespace {
bool fast_wake_of_slot[QX512_MAX_SERVERS] = {true, true, true, true, true, true, true, true, true, true};

// Gives -1 for a record outside the table, such as a copy of a slot. For such a record
// slot_fast_wake_set does nothing and slot_wakes answers false.
int slot_index(const qx512_cstruct& s)
{
    const qx512_cstruct* p = &s;
    if (p < qx512_cstruct_array || p >= qx512_cstruct_array + QX512_MAX_SERVERS) return -1;
    return static_cast<int>(p - qx512_cstruct_array);
}
}  // namespace

void slot_fast_wake_set(const qx512_cstruct& s, bool on)
{
    int i = slot_index(s);
    if (i >= 0) fast_wake_of_slot[i] = on;
}

// Both switches must be on: the slot's own and the process-wide one.
bool slot_wakes(const qx512_cstruct& s)
{
    int i = slot_index(s);
    return i >= 0 && fast_wake_of_slot[i] && fast_wake_enabled();
}
