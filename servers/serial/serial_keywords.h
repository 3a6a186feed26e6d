// The rc-file settings of the serial servers as the 3964R procedure takes
// them. The keywords themselves are read by the shared reader.
#pragma once

#include "p3964.h"
#include "rc_reader.h"
#include "serial_jobs.h"

p3964_params p3964_params_from_rc();
// The serial server's own keywords (none beyond the shared ones).
extern const rc_keyword* const qx512_keywords;
extern const int qx512_keyword_count;
