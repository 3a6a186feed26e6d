// What the benchmarks share: clocks, a process's CPU time, child processes
// with their output in a file, bounded waits and the timing of a run of jobs.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

double now_ms();
int64_t now_ns();
// User and system time of process pid so far, in s.
double process_cpu_s(pid_t pid);
// Starts args[0] (looked up in PATH unless it has a slash) with standard
// output and error going to the file out.
pid_t spawn(const std::vector<std::string>& args, const std::string& out);
// The signal, then a bounded wait for the end; SIGKILL after 20 s.
void stop(pid_t pid, int sig = SIGINT);
// A whole file as text ("" when it cannot be read).
std::string slurp(const std::string& path);
// Polls cond every ms for at most ms milliseconds.
template <class F>
bool wait_for(F cond, int ms)
{
    for (int i = 0; i < ms; ++i) {
        if (cond()) return true;
        usleep(1000);
    }
    return cond();
}
// The directory of the running program.
std::string own_directory();

struct stats {
    double median;
    double p99;
};

// n runs of job (false: a run failed, the result is -1, -1).
template <class F>
stats time_jobs(int n, F job)
{
    std::vector<double> t;
    for (int k = 0; k < n; ++k) {
        const double a = now_ms();
        if (!job()) return {-1, -1};
        t.push_back(now_ms() - a);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 99 / 100)]};
}
