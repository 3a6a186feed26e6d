// Whether a process id names a live process. A process of another user
// cannot be signalled (EPERM) but is alive all the same.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>

inline bool process_alive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}
