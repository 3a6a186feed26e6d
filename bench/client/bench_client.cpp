// Client library against a real qxx_sim: latency of blocking fetch and
// write, jobs per second from several client processes at once, and CPU
// use of an idle server and of a client that waits. Prints one table.
//
//     bench_client [path of qxx_sim]   (default: qxx_sim next to this program)
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qx512_client.h"
#include "qx7_client.h"

namespace {

double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU seconds (user + system) a process has used so far, from /proc.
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
    if (!p) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields after the command: state, then 10 numbers, then utime, stime.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct simulator {
    std::string dir;
    std::string rc;
    pid_t pid = -1;

    // An rc-file (its own key file) whose key names no segment yet: ftok
    // keys can collide, and the server would take over a foreign segment.
    bool make_rc()
    {
        char templ[] = "/tmp/qxbench.XXXXXX";
        if (!mkdtemp(templ)) return false;
        dir = templ;
        rc = dir + "/bench.rc";
        FILE* f = std::fopen(rc.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "SHMNAME RC\nSIMBLOCK\nGENDB CPU 0 DB 100 SIZE 65534\nEND\n");
        std::fclose(f);
        key_t key = ftok(rc.c_str(), 'A');
        return key != -1 && shmget(key, 0, 0) == -1;
    }

    bool start(const std::string& program)
    {
        std::vector<std::string> taken;  // kept until a free key is found, so no inode comes back
        bool made = false;
        for (int attempt = 0; attempt < 20 && !made; ++attempt) {
            made = make_rc();
            if (!made && !dir.empty()) taken.push_back(dir);
        }
        for (const std::string& d : taken) {
            std::remove((d + "/bench.rc").c_str());
            rmdir(d.c_str());
        }
        if (!made) return false;
        std::string log = dir + "/sim.out";
        pid = fork();
        if (pid == 0) {
            FILE* out = std::freopen(log.c_str(), "w", stdout);
            (void)out;
            execl(program.c_str(), program.c_str(), rc.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once the segment carries the server's pid.
        for (int i = 0; i < 1000; ++i) {
            key_t key = ftok(rc.c_str(), 'A');
            int id = key == -1 ? -1 : shmget(key, 0, 0);
            if (id >= 0) {
                void* p = shmat(id, nullptr, SHM_RDONLY);
                if (p != reinterpret_cast<void*>(-1)) {
                    int32_t spid = 0;
                    std::memcpy(&spid, static_cast<char*>(p) + 116, sizeof spid);
                    shmdt(p);
                    if (spid == pid) return true;
                }
            }
            usleep(10000);
        }
        return false;
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGINT);
            for (int i = 0; i < 2000 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(5000);
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            // A killed server leaves its segment; remove it, and only one it made.
            key_t key = rc.empty() ? -1 : ftok(rc.c_str(), 'A');
            int id = key == -1 ? -1 : shmget(key, 0, 0);
            struct shmid_ds ds;
            if (id >= 0 && shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_cpid == pid) shmctl(id, IPC_RMID, nullptr);
        }
        if (!rc.empty()) {
            std::remove(rc.c_str());
            std::remove((dir + "/sim.out").c_str());
            rmdir(dir.c_str());
        }
    }
};

struct percentiles {
    double median = 0, p99 = 0;
    int failures = 0;
};

percentiles summarize(std::vector<double>& v, int failures)
{
    percentiles p;
    p.failures = failures;
    if (v.empty()) return p;
    std::sort(v.begin(), v.end());
    p.median = v[v.size() / 2];
    p.p99 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
    return p;
}

percentiles latency(unsigned char h, bool fetch, int bytes, int rounds)
{
    static uint8_t buf[65534];
    std::vector<double> ms(static_cast<size_t>(rounds));
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        double t0 = now_ms();
        int rc = fetch ? qx7m_fetch(0, h, buf, 'D', 100, 0, bytes, 0, 10)
                       : qx7m_write(0, h, buf, 'D', 100, 0, bytes, 0, 10);
        double t1 = now_ms();
        if (rc != (fetch ? 1 : 2)) ++failures;
        ms[static_cast<size_t>(i)] = t1 - t0;
    }
    return summarize(ms, failures);
}

// Jobs per second from `procs` client processes, each fetching 2 bytes in
// a loop for `seconds` once all have their handles.
double throughput(const std::string& rc, int procs, double seconds, int* failed)
{
    int ready[2], go[2], result[2];
    if (pipe(ready) || pipe(go) || pipe(result)) return 0;
    std::vector<pid_t> kids;
    for (int i = 0; i < procs; ++i) {
        pid_t p = fork();
        if (p == 0) {
            long jobs = 0, errors = 0;
            char c = 'x';
            int h = -1;
            if (qx512m_open_shm(0, rc.c_str(), -1) == 0) h = qx512m_open_auftr(0, 0, 60);
            if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
            if (h >= 0) {
                uint8_t buf[2];
                double end = now_ms() + seconds * 1000;
                while (now_ms() < end) {
                    if (qx7m_fetch(0, static_cast<unsigned char>(h), buf, 'D', 100, 2 * i, 2, 0, 10) == 1)
                        ++jobs;
                    else
                        ++errors;
                }
            } else {
                errors = 1;
            }
            long out[2] = {jobs, errors};
            if (write(result[1], out, sizeof out) != sizeof out) _exit(1);
            qx512m_close_shm(0, 10);
            _exit(0);
        }
        kids.push_back(p);
    }
    char c;
    for (int i = 0; i < procs; ++i)
        if (read(ready[0], &c, 1) != 1) break;
    for (int i = 0; i < procs; ++i)
        if (write(go[1], "g", 1) != 1) break;
    long total = 0, errors = 0;
    for (int i = 0; i < procs; ++i) {
        long in[2] = {0, 0};
        if (read(result[0], in, sizeof in) != sizeof in) break;
        total += in[0];
        errors += in[1];
    }
    for (pid_t p : kids) waitpid(p, nullptr, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1], result[0], result[1]}) close(fd);
    *failed = static_cast<int>(errors);
    return static_cast<double>(total) / seconds;
}

// CPU share of a client that waits `seconds` in a blocking write on a
// block kept busy by a clock job (which the simulator never serves).
double waiting_client_cpu(const std::string& rc, int seconds)
{
    int result[2];
    if (pipe(result)) return -1;
    pid_t p = fork();
    if (p == 0) {
        double share = -1;
        if (qx512m_open_shm(0, rc.c_str(), -1) == 0) {
            int h = qx512m_open_auftr(0, 0, 10);
            uint8_t buf[2] = {};
            if (h >= 0 && qx7m_set_time_strt(0, static_cast<unsigned char>(h), 'D', 100, 0, 0, 0, 5) == 0) {
                rusage r0, r1;
                getrusage(RUSAGE_SELF, &r0);
                double t0 = now_ms();
                qx7m_write(0, static_cast<unsigned char>(h), buf, 'D', 100, 0, 2, 0, seconds);
                double t1 = now_ms();
                getrusage(RUSAGE_SELF, &r1);
                auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
                double cpu = secs(r1.ru_utime) - secs(r0.ru_utime) + secs(r1.ru_stime) - secs(r0.ru_stime);
                share = 100.0 * cpu / ((t1 - t0) / 1000);
            }
            qx512m_close_shm(0, 10);
        }
        if (write(result[1], &share, sizeof share) != sizeof share) _exit(1);
        _exit(0);
    }
    double share = -1;
    if (read(result[0], &share, sizeof share) != sizeof share) share = -1;
    waitpid(p, nullptr, 0);
    close(result[0]);
    close(result[1]);
    return share;
}

std::string sim_path(int argc, char** argv)
{
    if (argc > 1) return argv[1];
    std::string self = argv[0];
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/qxx_sim";
}

}  // namespace

int main(int argc, char** argv)
{
    simulator sim;
    if (!sim.start(sim_path(argc, argv))) {
        std::fprintf(stderr, "qxx_sim did not come up (%s)\n", sim_path(argc, argv).c_str());
        sim.stop();
        return 1;
    }
    if (qx512m_open_shm(0, sim.rc.c_str(), -1) != 0) {
        std::fprintf(stderr, "cannot attach the simulator's segment\n");
        sim.stop();
        return 1;
    }
    int h = qx512m_open_auftr(0, 0, 10);
    if (h < 0) {
        std::fprintf(stderr, "no job handle: %s\n", qx_errortext_en(h, 0, 0));
        qx512m_close_shm(0, 10);
        sim.stop();
        return 1;
    }
    unsigned char uh = static_cast<unsigned char>(h);

    std::printf("%-44s %12s %12s %9s\n", "measurement", "median", "p99/value", "failures");
    for (int bytes : {2, 512, 65534}) {
        int rounds = bytes > 60000 ? 100 : 300;
        for (bool fetch : {true, false}) {
            percentiles p = latency(uh, fetch, bytes, rounds);
            char name[64];
            std::snprintf(name, sizeof name, "blocking %s %5d bytes, %d jobs (ms)", fetch ? "fetch" : "write",
                          bytes, rounds);
            std::printf("%-44s %12.2f %12.2f %9d\n", name, p.median, p.p99, p.failures);
        }
    }
    qx512m_close_shm(0, 10);

    for (int procs : {1, 8, 32}) {
        int failed = 0;
        double rate = throughput(sim.rc, procs, 5.0, &failed);
        char name[64];
        std::snprintf(name, sizeof name, "2-byte fetches/s, %2d client processes", procs);
        std::printf("%-44s %12s %12.0f %9d\n", name, "", rate, failed);
    }

    double c0 = process_cpu_s(sim.pid);
    double t0 = now_ms();
    sleep(5);
    double idle = 100.0 * (process_cpu_s(sim.pid) - c0) / ((now_ms() - t0) / 1000);
    std::printf("%-44s %12s %11.2f%% %9s\n", "server CPU while idle (5 s)", "", idle, "");
    double waiting = waiting_client_cpu(sim.rc, 5);
    std::printf("%-44s %12s %11.2f%% %9s\n", "client CPU while waiting in a call (5 s)", "", waiting, "");

    sim.stop();
    return 0;
}
