// The simulator's own rc-file keywords: SIMBLOCK, GENDB, DELDBS and its
// BAUD (which notes that 115200 is ignored).
#pragma once

#include "rc_reader.h"

extern const rc_keyword* const sim_keywords;
extern const int sim_keyword_count;
