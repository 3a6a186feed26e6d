// The PLCs qx_plcemu plays: one mode per emulator, each with its entry
// function, the options put in front of the user's and its usage text.
#pragma once

#include <string_view>

struct plcemu_mode {
    const char* name;
    int (*run)(int argc, char** argv);
    // Options given before the user's, which override them (later wins).
    const char* const* defaults;
    const char* usage;
};

// The mode called name, or null.
const plcemu_mode* find_plcemu_mode(std::string_view name);
// Every mode, ended by an entry with a null name.
const plcemu_mode* plcemu_modes();
// The usage of the program as a whole.
const char* plcemu_usage();
