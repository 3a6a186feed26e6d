// The parameter checks of a serial job, the same for RK 512 and AS511.
#pragma once

#include <cstdint>

// Later checks overwrite earlier ones: db_nr > 255 -5, odd start -24, odd
// count -25, start outside 0..510 -6, count outside 0..4096 -7, start +
// count > 4096 -8. 0 when usable. The values come from a client's block,
// so they are taken in 64 bits: no sum of two of them can overflow.
int serial_job_limits(int64_t db_nr, int64_t start, int64_t count);
