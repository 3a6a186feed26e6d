// What the serial benchmarks share: clocks, a process's CPU time, child
// processes with their output in a file, and the timing of a run of jobs.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <string>
#include <vector>

double now_ms();
// User and system time of process pid so far, in s.
double process_cpu_s(pid_t pid);
pid_t spawn(const std::vector<std::string>& args, const std::string& out);
// SIGINT, then waits (bounded) for the end.
void stop(pid_t pid);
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
