// qxtcp_server on loopback against qx_plc_emulator. Prints:
//  - the server's share of one fetch and write of 2 and 4096 bytes, from
//    the job's command in the segment (and the doorbell) to its retval
//    (median, 90 %, max);
//  - one client's fetch through the library, call to return (median, 99 %,
//    max, share above 5 ms);
//  - jobs per second through one PLC with 8 client processes (library calls);
//  - CPU share and resident memory of the idle server with 16 PLCs connected;
//  - library fetches and writes of 2 and 4096 bytes beside the wire's floor
//    (the same PDUs from a direct socket client to the same emulator), jobs
//    per second of 2 bytes through one PLC side and through 16 PLCs, and the
//    idle server's CPU share and wake-ups, for this server and, when given,
//    another server binary (e.g. one built from an older tree) in the same run.
// Usage: bench_tcp_link [rounds] [seconds] [other_qxtcp_server]
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

#include "bench_figures.h"
#include "bench_process.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "segment_layout.h"
#include "segment_wake.h"
#include "wire_floor.h"

namespace {

struct link_setup {
    std::string dir, rc;
    pid_t emulator = -1, server = -1;
    int port = 0;
};

std::string server_binary = std::string(QX_BIN_DIR) + "/qxtcp_server";

// life_s: the life-telegram period of every PLC (0: off).
bool start_link(link_setup& s, int plcs, int life_s = 0)
{
    char tmpl[] = "/tmp/bench_tcp_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    s.dir = tmpl;
    const std::string port_file = s.dir + "/port";
    s.emulator = spawn({std::string(QX_BIN_DIR) + "/qx_plc_emulator", "--address", "127.0.0.2", "--port-file",
                        port_file, "--s7"},
                       s.dir + "/emulator.out");
    if (!wait_for([&] { return access(port_file.c_str(), R_OK) == 0; }, 5000)) return false;
    s.port = std::atoi(slurp(port_file).c_str());
    std::string rc = "SHMNAME RC\n";
    for (int cpu = 0; cpu < plcs; ++cpu)
        rc += "IPNAME " + std::to_string(cpu) + " 127.0.0.2 " + std::to_string(s.port) + " 0 S7" +
              (life_s > 0 ? " " + std::to_string(life_s) : std::string()) + "\n";
    s.rc = s.dir + "/tcp.rc";
    std::ofstream(s.rc) << rc;
    s.server = spawn({server_binary, s.rc}, s.dir + "/server.out");
    return wait_for([&] { return qx512m_open_shm(0, s.rc.c_str(), -1) == 0; }, 10000);
}

void stop_link(link_setup& s)
{
    qx512m_close_shm(0, 2);
    stop(s.server, SIGINT);
    stop(s.emulator, SIGTERM);
    std::string cmd = "rm -rf " + s.dir;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", s.dir.c_str());
}

bool all_connected(shm_segment* seg, int plcs)
{
    for (int cpu = 0; cpu < plcs; ++cpu) {
        const link_status_entry& e = seg->hdr.link_status[cpu];
        if (shm_load(e.write_conn_state) != 100 || shm_load(e.fetch_conn_state) != 100) return false;
    }
    return true;
}

// The server's share of one job: command stored to retval seen, in µs.
void job_latency(shm_segment* seg, int block, uint8_t command, int32_t count, int rounds)
{
    auftr_block& b = seg->blocks[block];
    std::vector<double> us;
    for (int r = 0; r < rounds; ++r) {
        b.block_typ = 'D';
        b.db_nr = 10;
        b.start = 0;
        b.count = count;
        b.rcpu = 0;
        b.km_byte = 255;
        b.km_bit = 15;
        shm_store(b.retval, 0);
        const int64_t t0 = now_ns();
        shm_store(b.command, command);
        ring_doorbell(seg);
        while (shm_load(b.retval) == 0) {
        }
        const int64_t t1 = now_ns();
        while (shm_load(b.command) != 0) {
        }
        if (shm_load(b.retval) < 0) {
            std::printf("  job failed with %d\n", shm_load(b.retval));
            return;
        }
        us.push_back(static_cast<double>(t1 - t0) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    std::printf("  %-6s %5d bytes  median %8.1f us   90%% %8.1f us   max %8.1f us   (%d jobs)\n",
                command == CMD_FETCH ? "fetch" : "write", count, us[us.size() / 2], us[us.size() * 9 / 10],
                us.back(), rounds);
}

// One client's view of a fetch of 2 bytes: the library call from entry to
// return. A wake-up before the client can take the result costs it a whole
// look of 5 ms, which shows in the share above 5 ms.
void library_fetch_latency(int h, int rounds)
{
    std::vector<uint8_t> buf(2);
    std::vector<double> us;
    for (int r = 0; r < rounds; ++r) {
        const int64_t t0 = now_ns();
        const int rc = qx7m_fetch(0, static_cast<unsigned char>(h), buf.data(), 'D', 10, 0, 2, 0, 10);
        const int64_t t1 = now_ns();
        if (rc != 1) {
            std::printf("  fetch failed with %d\n", rc);
            return;
        }
        us.push_back(static_cast<double>(t1 - t0) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    const auto slow = std::count_if(us.begin(), us.end(), [](double v) { return v > 5000.0; });
    std::printf("  fetch      2 bytes  median %8.1f us   99%% %8.1f us   max %8.1f us   above 5 ms %5.1f %%   (%d jobs)\n",
                us[us.size() / 2], us[us.size() * 99 / 100], us.back(), 100.0 * static_cast<double>(slow) / rounds,
                rounds);
}

// One job through the block directly, spinning on retval: what the server
// carries when no client sleeps between its looks.
int spin_job(shm_segment* seg, int block, uint8_t command, unsigned short db)
{
    auftr_block& b = seg->blocks[block];
    b.block_typ = 'D';
    b.db_nr = db;
    b.start = 0;
    b.count = 64;
    b.rcpu = 0;
    shm_store(b.retval, 0);
    shm_store(b.command, command);
    ring_doorbell(seg);
    while (shm_load(b.retval) == 0) {
    }
    while (shm_load(b.command) != 0) {
    }
    return shm_load(b.retval);
}

int client_jobs(const std::string& rc, int index, int seconds, bool spin)
{
    if (qx512m_open_shm(0, rc.c_str(), -1) != 0) return -1;
    int h = qx512m_open_auftr(0, 65536, 10);
    if (h < 0) return -1;
    std::vector<uint8_t> buf(64, static_cast<uint8_t>(index));
    int jobs = 0;
    const int64_t end = now_ns() + static_cast<int64_t>(seconds) * 1000000000;
    auto* seg = static_cast<shm_segment*>(getserver(0)->segment);
    const int block = getserver(0)->handles[h].job_block;
    while (spin && now_ns() < end) {
        if (spin_job(seg, block, (jobs % 2) ? CMD_FETCH : CMD_WRITE, static_cast<unsigned short>(20 + index)) < 0)
            return -1;
        ++jobs;
    }
    while (!spin && now_ns() < end) {
        const auto hh = static_cast<unsigned char>(h);
        int r = (jobs % 2) ? qx7m_fetch(0, hh, buf.data(), 'D', static_cast<unsigned short>(20 + index), 0, 64, 0, 10)
                           : qx7m_write(0, hh, buf.data(), 'D', static_cast<unsigned short>(20 + index), 0, 64, 0, 10);
        if (r < 0) return -1;
        ++jobs;
    }
    qx512m_close_shm(0, 2);
    return jobs;
}

void throughput(const std::string& rc, int seconds, bool spin)
{
    constexpr int clients = 8;
    int fds[clients][2];
    pid_t pids[clients];
    std::fflush(stdout);
    for (int k = 0; k < clients; ++k) {
        if (pipe(fds[k]) != 0) return;
        pids[k] = fork();
        if (pids[k] == 0) {
            int n = client_jobs(rc, k, seconds, spin);
            if (write(fds[k][1], &n, sizeof n) != sizeof n) _exit(1);
            _exit(0);
        }
        close(fds[k][1]);
    }
    long total = 0;
    bool failed = false;
    for (int k = 0; k < clients; ++k) {
        int n = -1;
        if (read(fds[k][0], &n, sizeof n) != sizeof n || n < 0) failed = true;
        total += n > 0 ? n : 0;
        close(fds[k][0]);
        waitpid(pids[k], nullptr, 0);
    }
    std::printf("  8 clients %s, fetch and write of 64 bytes mixed, %d s: %ld jobs, %.0f jobs/s%s\n",
                spin ? "on their blocks, spinning" : "through the library", seconds, total,
                static_cast<double>(total) / seconds, failed ? " (a client failed)" : "");
}

long cpu_ticks(pid_t pid)
{
    std::string s = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t p = s.rfind(')');
    if (p == std::string::npos) return -1;
    std::istringstream in(s.substr(p + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> f; ++i) {
        if (i == 14) utime = std::atol(f.c_str());
        if (i == 15) stime = std::atol(f.c_str());
    }
    return utime + stime;
}

long rss_kib(pid_t pid)
{
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}


// A library call from entry to return, client's view.
// One job through the library; its time in microseconds, or -1 on a fault.
double library_once(unsigned char h, bool fetch, int32_t count, std::vector<uint8_t>& buf)
{
    const int64_t t0 = now_ns();
    const int rc = fetch ? qx7m_fetch(0, h, buf.data(), 'D', 10, 0, count, 0, 10)
                         : qx7m_write(0, h, buf.data(), 'D', 10, 0, count, 0, 10);
    const int64_t t1 = now_ns();
    return rc == (fetch ? 1 : 2) ? static_cast<double>(t1 - t0) / 1000.0 : -1;
}

double floor_once(wire_floor& w, bool fetch, int32_t count, std::vector<uint8_t>& buf)
{
    const int64_t t0 = now_ns();
    const bool ok = fetch ? w.fetch(10, count, buf.data()) : w.write(10, count, buf.data());
    const int64_t t1 = now_ns();
    return ok ? static_cast<double>(t1 - t0) / 1000.0 : -1;
}

// Library jobs and floor jobs taken in turns of a few dozen each, so that
// the machine's load, which drifts over seconds here, weighs on both alike,
// while each side's jobs still follow one another as a client's would. A
// first turn of each is not counted: connections and caches warm up.
void paired_jobs(unsigned char h, wire_floor* w, bool fetch, int32_t count, int rounds, figures& lib, figures& floor)
{
    constexpr int turn = 50;
    std::vector<uint8_t> buf(static_cast<size_t>(count), 0x5A);
    std::vector<double> ours, direct;
    bool floor_ok = w != nullptr;
    for (int done = -4 * turn; done < rounds; done += turn) {
        for (int r = 0; r < turn; ++r) {
            const double a = library_once(h, fetch, count, buf);
            if (a < 0) return;
            if (done >= 0) ours.push_back(a);
        }
        for (int r = 0; r < turn && floor_ok; ++r) {
            const double b = floor_once(*w, fetch, count, buf);
            if (b < 0) floor_ok = false;
            if (done >= 0) direct.push_back(b);
        }
    }
    lib = summarize(ours);
    if (floor_ok) floor = summarize(direct);
}

// Fetches of 2 bytes in a loop for `seconds`; the number done, -1 on a fault.
int fetch_loop(const std::string& rc, unsigned char cpu, int seconds)
{
    if (qx512m_open_shm(0, rc.c_str(), -1) != 0) return -1;
    int h = qx512m_open_auftr(0, 65536, 10);
    if (h < 0) return -1;
    uint8_t buf[2];
    int jobs = 0;
    const int64_t end = now_ns() + static_cast<int64_t>(seconds) * 1000000000;
    while (now_ns() < end) {
        if (qx7m_fetch(0, static_cast<unsigned char>(h), buf, 'D', 10, 0, 2, cpu, 10) != 1) return -1;
        ++jobs;
    }
    qx512m_close_shm(0, 2);
    return jobs;
}

// Jobs per second of `clients` processes; client k fetches from CPU k % plcs.
double jobs_per_second(const std::string& rc, int clients, int plcs, int seconds, bool* failed)
{
    std::vector<int> rd(static_cast<size_t>(clients));
    std::vector<pid_t> pids(static_cast<size_t>(clients));
    std::fflush(stdout);
    for (int k = 0; k < clients; ++k) {
        int fds[2];
        if (pipe(fds) != 0) return 0;
        pids[static_cast<size_t>(k)] = fork();
        if (pids[static_cast<size_t>(k)] == 0) {
            int n = fetch_loop(rc, static_cast<unsigned char>(k % plcs), seconds);
            if (write(fds[1], &n, sizeof n) != sizeof n) _exit(1);
            _exit(0);
        }
        close(fds[1]);
        rd[static_cast<size_t>(k)] = fds[0];
    }
    long total = 0;
    for (int k = 0; k < clients; ++k) {
        int n = -1;
        if (read(rd[static_cast<size_t>(k)], &n, sizeof n) != sizeof n || n < 0) *failed = true;
        total += n > 0 ? n : 0;
        close(rd[static_cast<size_t>(k)]);
        waitpid(pids[static_cast<size_t>(k)], nullptr, 0);
    }
    return static_cast<double>(total) / seconds;
}

// The sum of per_thread(its /proc task directory) over every thread of
// the process; -1 when the process is gone.
template <class F>
int64_t sum_over_threads(pid_t pid, F per_thread)
{
    int64_t sum = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') sum += per_thread(tasks + "/" + e->d_name);
    closedir(d);
    return sum;
}

// Context switches of every thread of the process: how often it woke.
int64_t wakeups(pid_t pid)
{
    return sum_over_threads(pid, [](const std::string& task) {
        int64_t n = 0;
        std::istringstream in(slurp(task + "/status"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n += std::atol(line.c_str() + 24);
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) n += std::atol(line.c_str() + 27);
        }
        return n;
    });
}

// Nanoseconds every thread of the process has run on a CPU (schedstat):
// finer than the clock ticks of stat, which an idle server barely uses.
int64_t cpu_ns(pid_t pid)
{
    return sum_over_threads(pid, [](const std::string& task) {
        return static_cast<int64_t>(std::atoll(slurp(task + "/schedstat").c_str()));
    });
}

struct server_run {
    std::string name;
    figures lib[2][2];  // [fetch, write][2 B, 4096 B]
    figures floor[2][2];
    double one_side = 0, sixteen = 0;
    // [a client that does not ring holds a handle, every client rings]
    double idle_cpu[2] = {-1, -1}, idle_wakes[2] = {-1, -1};
    bool failed = false;
};

constexpr int32_t sizes[2] = {2, 4096};
// The idle figures' life-telegram period: on, as plants run them.
constexpr int idle_life_s = 10;

// The comparison figures of one server binary, each beside the floor
// measured in the same rounds against the same emulator.
bool run_server(server_run& run, int rounds, int seconds)
{
    link_setup one;
    if (!start_link(one, 1)) {
        stop_link(one);
        return false;
    }
    shm_segment* seg = static_cast<shm_segment*>(getserver(0)->segment);
    if (!wait_for([&] { return all_connected(seg, 1); }, 15000)) {
        stop_link(one);
        return false;
    }
    const int h = qx512m_open_auftr(0, 65536, 10);
    if (h < 0) {
        stop_link(one);
        return false;
    }
    wire_floor w;
    const bool direct = w.connect_to("127.0.0.2", one.port);
    for (int f = 0; f < 2; ++f)
        for (int z = 0; z < 2; ++z)
            paired_jobs(static_cast<unsigned char>(h), direct ? &w : nullptr, f == 0, sizes[z], rounds, run.lib[f][z],
                        run.floor[f][z]);
    qx512m_close_auftr(0, static_cast<unsigned char>(h), 5);
    qx512m_close_shm(0, 2);
    run.one_side = jobs_per_second(one.rc, 8, 1, seconds, &run.failed);
    qx512m_open_shm(0, one.rc.c_str(), -1);
    stop_link(one);

    link_setup many;
    if (!start_link(many, 16, idle_life_s)) {
        stop_link(many);
        return false;
    }
    seg = static_cast<shm_segment*>(getserver(0)->segment);
    const bool up = wait_for([&] { return all_connected(seg, 16); }, 20000);
    qx512m_close_shm(0, 2);
    if (up) run.sixteen = jobs_per_second(many.rc, 16, 16, seconds, &run.failed);
    qx512m_open_shm(0, many.rc.c_str(), -1);
    const int held = up ? qx512m_open_auftr(0, 0, 10) : -1;
    if (held >= 0) {
        seg = static_cast<shm_segment*>(getserver(0)->segment);
        auftr_block& b = seg->blocks[getserver(0)->handles[held].job_block];
        for (int rings = 0; rings < 2; ++rings) {
            // Without the mark the block is one of a client that never rings.
            shm_store(b.client_rings, rings ? ring_mark : 0);
            const int64_t t0 = cpu_ns(many.server);
            const int64_t k0 = wakeups(many.server);
            const int64_t w0 = now_ns();
            sleep(static_cast<unsigned>(seconds));
            const int64_t t1 = cpu_ns(many.server);
            const int64_t k1 = wakeups(many.server);
            const double wall = static_cast<double>(now_ns() - w0) / 1e9;
            run.idle_cpu[rings] = 100.0 * static_cast<double>(t1 - t0) / 1e9 / wall;
            run.idle_wakes[rings] = static_cast<double>(k1 - k0) / wall;
        }
        qx512m_close_auftr(0, static_cast<unsigned char>(held), 5);
    }
    stop_link(many);
    return true;
}

void print_comparison(const std::vector<server_run>& runs)
{
    std::printf("\nlibrary call (client's view) beside the wire's floor (direct socket client, same PDUs, same emulator,\n"
                " taken in turns of 50 with the library's jobs):\n");
    std::printf("  goals: median <= floor + 50 us or <= 1.3 x floor; p99 <= 2 x floor + 100 us\n");
    std::printf("  %-22s %-6s %6s  %9s %9s  %9s %9s  %7s %7s  %s\n", "server", "job", "bytes", "median", "p99",
                "floor p50", "floor p99", "x p50", "x p99", "goals");
    for (const server_run& run : runs)
        for (int f = 0; f < 2; ++f)
            for (int z = 0; z < 2; ++z) {
                const figures& l = run.lib[f][z];
                const figures& w = run.floor[f][z];
                if (!l.ok || !w.ok) {
                    std::printf("  %-22s %-6s %6d  (failed)\n", run.name.c_str(), f == 0 ? "fetch" : "write", sizes[z]);
                    continue;
                }
                const bool median_ok = l.p50 <= std::max(w.p50 + 50.0, 1.3 * w.p50);
                const bool p99_ok = l.p99 <= 2.0 * w.p50 + 100.0;
                std::printf("  %-22s %-6s %6d  %7.1f us %7.1f us  %7.1f us %7.1f us  %7.2f %7.2f  %s %s\n",
                            run.name.c_str(), f == 0 ? "fetch" : "write", sizes[z], l.p50, l.p99, w.p50, w.p99,
                            l.p50 / w.p50, l.p99 / w.p99, median_ok ? "median ok" : "median MISSED",
                            p99_ok ? "p99 ok" : "p99 MISSED");
            }
    std::printf("\njobs per second, fetches of 2 bytes through the library (goals: one side >= 10000, 16 PLCs >= 60000):\n");
    for (const server_run& run : runs)
        std::printf("  %-22s one PLC side, 8 clients %8.0f jobs/s   16 PLCs, 16 clients %8.0f jobs/s%s\n",
                    run.name.c_str(), run.one_side, run.sixteen, run.failed ? "  (a client failed)" : "");
    std::printf("\nidle server with 16 PLCs connected, life telegrams every %d s, one handle open\n", idle_life_s);
    std::printf("(goals: <= 0.3 %% of a core; <= 200 wake-ups/s, <= 20 where every client rings;\n"
                " wake-ups are the context switches of all its threads):\n");
    for (const server_run& run : runs)
        for (int rings = 0; rings < 2; ++rings) {
            const bool cpu_ok = run.idle_cpu[rings] >= 0 && run.idle_cpu[rings] <= 0.3;
            const bool wakes_ok = run.idle_wakes[rings] >= 0 && run.idle_wakes[rings] <= (rings ? 20.0 : 200.0);
            std::printf("  %-22s %-28s CPU %5.2f %% of a core %7.1f wake-ups/s  %s %s\n", run.name.c_str(),
                        rings ? "every client rings" : "its client does not ring", run.idle_cpu[rings],
                        run.idle_wakes[rings], cpu_ok ? "cpu ok" : "cpu MISSED", wakes_ok ? "wake-ups ok" : "wake-ups MISSED");
        }
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    signal(SIGPIPE, SIG_IGN);

    link_setup one;
    if (!start_link(one, 1)) {
        std::fprintf(stderr, "link did not start (%s)\n", one.dir.c_str());
        stop_link(one);
        return 1;
    }
    shm_segment* seg = static_cast<shm_segment*>(getserver(0)->segment);
    if (!wait_for([&] { return all_connected(seg, 1); }, 15000)) {
        std::fprintf(stderr, "PLC did not connect\n");
        stop_link(one);
        return 1;
    }
    int h = qx512m_open_auftr(0, 65536, 10);
    const int block = getserver(0)->handles[h].job_block;
    std::printf("qxtcp_server, one S7 PLC on TCP native, emulator on loopback\n");
    std::printf("server's share of one job (command in the segment to retval):\n");
    for (int32_t count : {2, 4096}) {
        job_latency(seg, block, CMD_FETCH, count, rounds);
        job_latency(seg, block, CMD_WRITE, count, rounds);
    }
    std::printf("one client's fetch through the library (call to return):\n");
    library_fetch_latency(h, rounds);
    qx512m_close_auftr(0, static_cast<unsigned char>(h), 5);
    qx512m_close_shm(0, 2);
    std::printf("throughput through one PLC (client library calls):\n");
    throughput(one.rc, seconds, false);
    throughput(one.rc, seconds, true);
    qx512m_open_shm(0, one.rc.c_str(), -1);
    stop_link(one);

    link_setup many;
    if (!start_link(many, 16)) {
        std::fprintf(stderr, "16-PLC link did not start\n");
        stop_link(many);
        return 1;
    }
    seg = static_cast<shm_segment*>(getserver(0)->segment);
    const bool up = wait_for([&] { return all_connected(seg, 16); }, 20000);
    const long hz = sysconf(_SC_CLK_TCK);
    const long t0 = cpu_ticks(many.server);
    const int64_t w0 = now_ns();
    sleep(static_cast<unsigned>(seconds));
    const long t1 = cpu_ticks(many.server);
    const double wall = static_cast<double>(now_ns() - w0) / 1e9;
    std::printf("idle server with 16 PLCs defined%s:\n", up ? " and connected" : " (NOT all connected)");
    std::printf("  CPU %.2f %% of one core over %.1f s, resident memory %ld KiB\n",
                100.0 * static_cast<double>(t1 - t0) / static_cast<double>(hz) / wall, wall, rss_kib(many.server));
    stop_link(many);

    std::vector<server_run> runs(1);
    runs[0].name = "this qxtcp_server";
    bool ok = run_server(runs[0], rounds, seconds);
    if (argc > 3) {
        server_binary = argv[3];
        server_run other;
        other.name = "given qxtcp_server";
        ok = run_server(other, rounds, seconds) && ok;
        runs.push_back(other);
    }
    print_comparison(runs);
    if (argc > 3) std::printf("  (given qxtcp_server: %s)\n", argv[3]);
    return ok ? 0 : 1;
}
