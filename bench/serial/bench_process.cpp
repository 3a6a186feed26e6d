/*
 * Gives a benchmark its clock, the CPU time of a process from /proc, and child processes whose
 * output lands in a file. The pid that spawn returns goes to process_cpu_s while the child runs,
 * and to stop at the end. Nothing is kept between calls, so the caller has to hold on to the pid.
 */
#include "bench_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double process_cpu_s(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char buf[1024] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    // The command name may itself hold spaces or ')', so parsing starts after the last one: p + 2
    // is the state letter, then ten numbers are skipped to reach the user and system ticks.
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t spawn(const std::vector<std::string>& args, const std::string& out)
{
    pid_t pid = fork();
    if (pid == 0) {
        FILE* f = std::fopen(out.c_str(), "w");
        if (f) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGINT);
    int st = 0;
    // 1000 polls 10 ms apart bound the wait to about 10 s.
    for (int k = 0; k < 1000 && waitpid(pid, &st, WNOHANG) != pid; ++k) usleep(10000);
}

std::string own_directory()
{
    char self[512] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string bin = n > 0 ? std::string(self, static_cast<size_t>(n)) : "./x";
    return bin.substr(0, bin.rfind('/'));
}
