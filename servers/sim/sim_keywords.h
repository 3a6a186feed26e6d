// The simulator's own rc-file keywords: SIMBLOCK, GENDB and DELDBS.
#pragma once

// Registers them with the rc-file reader and switches on the BAUD 115200 note.
void sim_register_keywords();
