/*
 * Gives the benches their clocks, whole-file reads, the CPU time of a process and control over
 * child processes. A child's output goes to a file, which the caller can read again and again to
 * see when it is ready. The pid from spawn has to reach stop in the end, which does not return
 * from a running child before it has been reaped.
 */
#include "bench_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string slurp(const std::string& path)
{
    // A file that does not exist yet reads as an empty string, so a caller can poll for its
    // contents without checking first.
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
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
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t spawn(const std::vector<std::string>& args, const std::string& out)
{
    std::fflush(stdout);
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
        // A program name without a slash is looked up in PATH. On success this does not return;
        // 127 below tells that the program could not be started.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid, int sig)
{
    // Needed because kill takes 0 and negative numbers as process groups, and -1 as every process
    // it may signal.
    if (pid <= 0) return;
    kill(pid, sig);
    for (int k = 0; k < 2000; ++k) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    // After 2000 polls of 10 ms, about 20 s, the child is killed. SIGKILL cannot be caught, so the
    // wait after it needs no limit.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string own_directory()
{
    char self[512] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string bin = n > 0 ? std::string(self, static_cast<size_t>(n)) : "./x";
    // Cuts off the program's name: "/opt/b/x" becomes "/opt/b", and the fallback "./x" becomes
    // ".".
    return bin.substr(0, bin.rfind('/'));
}
