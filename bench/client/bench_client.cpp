// Client library against a real qxx_sim, in every mix of old and new pacing
// (old: a server started with QX_FAST_WAKE=0, a client whose rc-file says
// FAST_WAKE OFF; new: wake-ups through the segment), all in one run:
// latency of blocking fetch and write in microseconds (median, p99 and
// maximum of at least --samples jobs), the server's CPU per job from
// /proc/PID/schedstat, jobs per second from 1, 8 and 32 client processes,
// and CPU use of an idle server and of a client that waits for a result.
// Prints one table, a column per mix.
//
//     bench_client [--samples N] [--window S] [--quick] [path of qxx_sim]
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "qx512_client.h"
#include "qx7_client.h"

namespace {

struct options {
    int samples = 1000;       // latency jobs per row, at least
    double busy_s = 2.0;      // ... or as many as fit in this time
    double rate_s = 3.0;      // throughput window
    double idle_s = 15.0;     // idle windows
    std::string sim;
};

double now_us()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Nanoseconds the process has run on a CPU so far (first field of schedstat).
double cpu_ns(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    unsigned long long ns = 0;
    if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
    std::fclose(f);
    return static_cast<double>(ns);
}

struct simulator {
    std::string dir;
    std::string rc;
    std::string client_rc;
    pid_t pid = -1;

    // An rc-file (its own key file) whose key names no segment yet: ftok
    // keys can collide, and the server would take over a foreign segment.
    bool make_rc()
    {
        char templ[] = "/tmp/qxbench.XXXXXX";
        if (!mkdtemp(templ)) return false;
        dir = templ;
        rc = dir + "/bench.rc";
        client_rc = dir + "/client.rc";
        FILE* f = std::fopen(rc.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "SHMNAME RC\nSIMBLOCK\nGENDB CPU 0 DB 100 SIZE 65534\nEND\n");
        std::fclose(f);
        key_t key = ftok(rc.c_str(), 'A');
        return key != -1 && shmget(key, 0, 0) == -1;
    }

    bool start(const std::string& program, bool fast)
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
            if (fast)
                unsetenv("QX_FAST_WAKE");
            else
                setenv("QX_FAST_WAKE", "0", 1);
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

    // The client's own rc-file: the server's key file, and its pacing.
    bool write_client_rc(bool fast) const
    {
        FILE* f = std::fopen(client_rc.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "SHMNAME %s\nFAST_WAKE %s\n", rc.c_str(), fast ? "ON" : "OFF");
        std::fclose(f);
        return true;
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGCONT);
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
            pid = -1;
        }
        if (!rc.empty()) {
            std::remove(rc.c_str());
            std::remove(client_rc.c_str());
            std::remove((dir + "/sim.out").c_str());
            rmdir(dir.c_str());
        }
    }
};

// Nearest-rank percentile of sorted samples.
double percentile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty()) return 0;
    size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

// One column of the table: a value per row name.
using column = std::map<std::string, std::string>;

std::string fmt(const char* f, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

void latency(const options& o, pid_t server, unsigned char h, bool fetch, int bytes, column& col)
{
    static uint8_t buf[65534];
    std::vector<double> us;
    int failures = 0;
    double cpu0 = cpu_ns(server);
    double start = now_us();
    while (static_cast<int>(us.size()) < o.samples || now_us() - start < o.busy_s * 1e6) {
        if (us.size() >= 200000) break;
        double t0 = now_us();
        int rc = fetch ? qx7m_fetch(0, h, buf, 'D', 100, 0, bytes, 0, 10)
                       : qx7m_write(0, h, buf, 'D', 100, 0, bytes, 0, 10);
        double t1 = now_us();
        if (rc != (fetch ? 1 : 2)) ++failures;
        us.push_back(t1 - t0);
    }
    double cpu = (cpu_ns(server) - cpu0) / 1e3 / static_cast<double>(us.size());
    std::sort(us.begin(), us.end());
    char key[64];
    std::snprintf(key, sizeof key, "%s %5d B", fetch ? "fetch" : "write", bytes);
    std::string k = key;
    col[k + " median us"] = fmt("%.1f", percentile(us, 0.5));
    col[k + " p99 us"] = fmt("%.1f", percentile(us, 0.99));
    col[k + " max us"] = fmt("%.1f", us.back());
    col[k + " jobs"] = fmt("%.0f", static_cast<double>(us.size()));
    col[k + " server CPU us/job"] = fmt("%.2f", cpu);
    col[k + " failures"] = fmt("%.0f", failures);
}

// Jobs per second from `procs` client processes, each fetching 2 bytes in
// a loop for the window once all have their handles.
void throughput(const options& o, const simulator& sim, int procs, column& col)
{
    int ready[2], go[2], result[2];
    if (pipe(ready) || pipe(go) || pipe(result)) return;
    std::vector<pid_t> kids;
    for (int i = 0; i < procs; ++i) {
        pid_t p = fork();
        if (p == 0) {
            long jobs = 0, errors = 0;
            char c = 'x';
            int h = -1;
            if (qx512m_open_shm(0, sim.client_rc.c_str(), -1) == 0) h = qx512m_open_auftr(0, 0, 60);
            if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
            if (h >= 0) {
                uint8_t buf[2];
                double end = now_us() + o.rate_s * 1e6;
                while (now_us() < end) {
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
    double cpu0 = cpu_ns(sim.pid);
    double t0 = now_us();
    for (int i = 0; i < procs; ++i)
        if (write(go[1], "g", 1) != 1) break;
    long total = 0, errors = 0;
    for (int i = 0; i < procs; ++i) {
        long in[2] = {0, 0};
        if (read(result[0], in, sizeof in) != sizeof in) break;
        total += in[0];
        errors += in[1];
    }
    double cpu = cpu_ns(sim.pid) - cpu0;
    double secs = (now_us() - t0) / 1e6;
    for (pid_t p : kids) waitpid(p, nullptr, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1], result[0], result[1]}) close(fd);
    char key[64];
    std::snprintf(key, sizeof key, "%2d clients", procs);
    std::string k = key;
    col[k + " jobs/s"] = fmt("%.0f", static_cast<double>(total) / secs);
    col[k + " server CPU us/job"] = fmt("%.2f", total > 0 ? cpu / 1e3 / static_cast<double>(total) : 0);
    col[k + " failures"] = fmt("%.0f", static_cast<double>(errors));
}

// CPU share of a client that waits in a blocking write for its result: the
// job is in the block, and the server is stopped until the call's time-out.
double waiting_client_cpu(const simulator& sim, double seconds)
{
    int ready[2], go[2], result[2];
    if (pipe(ready) || pipe(go) || pipe(result)) return -1;
    pid_t p = fork();
    if (p == 0) {
        double share = -1;
        char c = 'r';
        int h = -1;
        if (qx512m_open_shm(0, sim.client_rc.c_str(), -1) == 0) h = qx512m_open_auftr(0, 0, 10);
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
        if (h >= 0) {
            uint8_t buf[2] = {};
            rusage r0, r1;
            getrusage(RUSAGE_SELF, &r0);
            double t0 = now_us();
            qx7m_write(0, static_cast<unsigned char>(h), buf, 'D', 100, 0, 2, 0,
                       static_cast<int>(seconds));
            double t1 = now_us();
            getrusage(RUSAGE_SELF, &r1);
            auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
            double cpu = secs(r1.ru_utime) - secs(r0.ru_utime) + secs(r1.ru_stime) - secs(r0.ru_stime);
            share = 100.0 * cpu / ((t1 - t0) / 1e6);
        }
        if (write(result[1], &share, sizeof share) != sizeof share) _exit(1);
        _exit(0);
    }
    // The server stops before the job goes in, so the client waits for the
    // result all the time; it resumes once the call has timed out.
    char c;
    double share = -1;
    if (read(ready[0], &c, 1) == 1) {
        kill(sim.pid, SIGSTOP);
        if (write(go[1], "g", 1) == 1 && read(result[0], &share, sizeof share) != sizeof share) share = -1;
        kill(sim.pid, SIGCONT);
    }
    waitpid(p, nullptr, 0);
    // The child's handle goes with its process; the stopped server had no
    // chance to answer its close.
    for (int fd : {ready[0], ready[1], go[0], go[1], result[0], result[1]}) close(fd);
    return share;
}

double idle_server_cpu(const simulator& sim, double seconds)
{
    double c0 = cpu_ns(sim.pid);
    double t0 = now_us();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    return 100.0 * (cpu_ns(sim.pid) - c0) / 1e3 / (now_us() - t0);
}

// All measurements of one mix; false when the simulator did not come up.
bool measure_mix(const options& o, bool server_fast, bool client_fast, column& col)
{
    simulator sim;
    if (!sim.start(o.sim, server_fast) || !sim.write_client_rc(client_fast)) {
        std::fprintf(stderr, "qxx_sim did not come up (%s)\n", o.sim.c_str());
        sim.stop();
        return false;
    }
    col["server idle CPU %"] = fmt("%.2f", idle_server_cpu(sim, o.idle_s));
    if (qx512m_open_shm(0, sim.client_rc.c_str(), -1) != 0) {
        std::fprintf(stderr, "cannot attach the simulator's segment\n");
        sim.stop();
        return false;
    }
    int h = qx512m_open_auftr(0, 0, 10);
    if (h < 0) {
        std::fprintf(stderr, "no job handle: %s\n", qx_errortext_en(h, 0, 0));
        qx512m_close_shm(0, 10);
        sim.stop();
        return false;
    }
    for (int bytes : {2, 512, 65534})
        for (bool fetch : {true, false}) latency(o, sim.pid, static_cast<unsigned char>(h), fetch, bytes, col);
    qx512m_close_shm(0, 10);
    for (int procs : {1, 8, 32}) throughput(o, sim, procs, col);
    col["client CPU waiting for a result %"] = fmt("%.2f", waiting_client_cpu(sim, o.idle_s));
    sim.stop();
    return true;
}

std::string default_sim(const char* argv0)
{
    std::string self = argv0;
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/qxx_sim";
}

options parse(int argc, char** argv)
{
    options o;
    o.sim = default_sim(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--samples" && i + 1 < argc) {
            o.samples = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--window" && i + 1 < argc) {
            o.idle_s = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--quick") {
            o.samples = 200;
            o.busy_s = 0.5;
            o.rate_s = 1;
            o.idle_s = 3;
        } else {
            o.sim = a;
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    options o = parse(argc, argv);
    struct mix {
        const char* name;
        bool server_fast, client_fast;
    };
    const mix mixes[] = {
        {"old/old", false, false},
        {"old/new", false, true},
        {"new/old", true, false},
        {"new/new", true, true},
    };
    std::vector<column> cols;
    for (const mix& m : mixes) {
        std::fprintf(stderr, "measuring server/client %s ...\n", m.name);
        column c;
        if (!measure_mix(o, m.server_fast, m.client_fast, c)) return 1;
        cols.push_back(c);
    }

    std::vector<std::string> rows;
    for (int bytes : {2, 512, 65534})
        for (const char* op : {"fetch", "write"}) {
            char key[64];
            std::snprintf(key, sizeof key, "%s %5d B", op, bytes);
            for (const char* what : {" median us", " p99 us", " max us", " server CPU us/job", " jobs", " failures"})
                rows.push_back(std::string(key) + what);
        }
    for (const char* k : {" 1 clients", " 8 clients", "32 clients"})
        for (const char* what : {" jobs/s", " server CPU us/job", " failures"}) rows.push_back(std::string(k) + what);
    rows.push_back("server idle CPU %");
    rows.push_back("client CPU waiting for a result %");

    std::printf("server/client pacing: old = QX_FAST_WAKE=0 (server) or FAST_WAKE OFF (client),"
                " new = wake-ups through the segment\n");
    std::printf("latency: blocking qx7m_fetch/qx7m_write, >= %d jobs per row; idle windows %.0f s\n\n",
                o.samples, o.idle_s);
    std::printf("%-36s", "measurement");
    for (const mix& m : mixes) std::printf(" %12s", m.name);
    std::printf("\n");
    for (const std::string& r : rows) {
        std::printf("%-36s", r.c_str());
        for (column& c : cols) std::printf(" %12s", c.count(r) ? c[r].c_str() : "-");
        std::printf("\n");
    }
    return 0;
}
