/*
 * Reads a process's CPU time and sleep count from its text files under /proc, with the monotonic
 * clock beside them, so that the difference of two readings can be set against the time between
 * them.
 */
#include "process_cpu.h"

#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "temp_dir.h"

int64_t process_cpu_ms(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold blanks; the fields follow the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    long long utime = -1, stime = -1;
    // Fields 3 (state) to 15 (stime); utime is field 14.
    for (int k = 3; k <= 15 && (in >> field); ++k) {
        if (k == 14) utime = std::stoll(field);
        if (k == 15) stime = std::stoll(field);
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    if (utime < 0 || stime < 0 || ticks <= 0) return -1;
    // At 100 ticks a second, 7 + 3 ticks give 10 * 1000 / 100 = 100 ms; dividing first would lose
    // the part below a second.
    return (utime + stime) * 1000 / ticks;
}

int64_t process_wakeups(pid_t pid)
{
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    // The key has to match at the start of the line, for nonvoluntary_ctxt_switches holds the same
    // text further in.
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::stoll(line.substr(key.size()));
    return -1;
}

int64_t wall_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}
