// AS511 on the serial port: the codec's line laid over the port layer,
// one session for the process, and the link table the serial job loop
// runs AS511 jobs through.
#pragma once

#include "as511_session.h"
#include "serial_jobs.h"

extern const serial_link as511_link;
// The process's AS511 state (cache, counters, last answer).
extern as511_session as511_state;
