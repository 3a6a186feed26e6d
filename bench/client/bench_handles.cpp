// Job handles against a real qxx_sim: open + close of a handle (median,
// p99), the wall time of one `qxcli RC fetch DB 10 0 4`, and 16 client
// processes opening and closing in a loop (opens per second in all, and
// how many opens ended with -99). Prints one column; handles_before_after.sh
// builds it against another build's library and prints both side by side.
//
//     bench_handles [--quick] QXX_SIM QXCLI
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qx512_client.h"

namespace {

// The monotonic clock does not jump when the system time is set, and it is the same for every
// process on the machine, so many_clients can hand its children one deadline.
double now_us()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Nearest-rank percentile; v is a copy, so the caller's samples keep their order. With 100 samples
// q = 0.99 gives rank 99, the second largest; with the 20 of --quick, ceil(19.8) = 20 is the
// maximum.
double percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

// Runs one server on an rc-file in a temporary directory of its own. stop() also has to be called
// after a failed start(), since by then the directory or the child may exist.
struct simulator {
    std::string dir, rc;
    pid_t pid = -1;

    bool start(const std::string& program)
    {
        char templ[] = "/tmp/qxbenchh.XXXXXX";
        if (!mkdtemp(templ)) return false;
        dir = templ;
        rc = dir + "/bench.rc";
        FILE* f = std::fopen(rc.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "SHMNAME RC\nSIMBLOCK\nGENDB CPU 0 DB 10 SIZE 512\nEND\n");
        std::fclose(f);
        // ftok builds the key from the file's device and inode, so the file must exist before this
        // call.
        key_t key = ftok(rc.c_str(), 'A');
        // Without IPC_CREAT shmget only looks a segment up. No server has been forked yet, so a
        // hit belongs to somebody else, and pid stays -1 so that stop() signals no process.
        if (key == -1 || shmget(key, 0, 0) != -1) return false;  // a foreign segment on that key
        pid = fork();
        if (pid == 0) {
            FILE* out = std::freopen((dir + "/sim.out").c_str(), "w", stdout);
            (void)out;
            execl(program.c_str(), program.c_str(), rc.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polls for about 10 s (1000 times 10 ms). A child whose execl failed is not noticed
        // early; the loop then runs to its end.
        for (int i = 0; i < 1000; ++i) {
            int id = shmget(key, 0, 0);
            if (id >= 0) {
                void* p = shmat(id, nullptr, SHM_RDONLY);
                if (p != reinterpret_cast<void*>(-1)) {
                    int32_t spid = 0;
                    // The segment can exist before the server has filled it in, so its mere
                    // presence is not enough. The number at byte 116 must equal the forked pid,
                    // which execl leaves unchanged.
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
            // Gives the server about 10 s to end after SIGINT. Once this loop has reaped it, the
            // next waitpid returns -1 rather than 0, so SIGKILL goes only to a server that is
            // still running.
            for (int i = 0; i < 2000 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(5000);
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        std::remove(rc.c_str());
        std::remove((dir + "/sim.out").c_str());
        // rmdir takes only an empty directory, so both files have to go first.
        rmdir(dir.c_str());
    }
};

// Times pairs of open and close from one process. The session ends before the function returns, so
// the clients forked later start with one of their own.
void open_close(const simulator& sim, int cycles)
{
    if (qx512m_open_shm(0, sim.rc.c_str(), -1) != 0) return;
    std::vector<double> us;
    int failed = 0;
    for (int i = 0; i < cycles; ++i) {
        double t0 = now_us();
        int h = qx512m_open_auftr(0, 0, 10);
        // A negative h is an error code and must not reach the cast to unsigned char. A cycle
        // counts as one failure at most, and its time goes into the samples too.
        if (h >= 0 && qx512m_close_auftr(0, static_cast<unsigned char>(h), 10) < 0) ++failed;
        if (h < 0) ++failed;
        us.push_back(now_us() - t0);
    }
    qx512m_close_shm(0, 10);
    std::printf("%-44s %12.0f\n", "open + close median us", percentile(us, 0.5));
    std::printf("%-44s %12.0f\n", "open + close p99 us", percentile(us, 0.99));
    std::printf("%-44s %12d\n", "open + close failures", failed);
}

// The time covers fork, exec, the fetch and the exit of the tool, as a shell user would see it.
void qxcli_fetch(const simulator& sim, const std::string& qxcli, int runs)
{
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        double t0 = now_us();
        pid_t p = fork();
        if (p == 0) {
            FILE* out = std::freopen("/dev/null", "w", stdout);
            (void)out;
            execl(qxcli.c_str(), qxcli.c_str(), sim.rc.c_str(), "fetch", "DB", "10", "0", "4",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int st = 0;
        waitpid(p, &st, 0);
        // Death by a signal counts as a failure, as does exit code 127 from a failed execl.
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ++failed;
        ms.push_back((now_us() - t0) / 1e3);
    }
    std::printf("%-44s %12.1f\n", "qxcli RC fetch DB 10 0 4 median ms", percentile(ms, 0.5));
    std::printf("%-44s %12d\n", "qxcli failures", failed);
}

void many_clients(const simulator& sim, int procs, double seconds)
{
    int result[2];
    if (pipe(result)) return;
    std::vector<pid_t> kids;
    // Set before the first fork, so all clients stop at the same moment; one that is forked later
    // just has a shorter run.
    const double end = now_us() + seconds * 1e6;
    for (int i = 0; i < procs; ++i) {
        pid_t p = fork();
        if (p == 0) {
            long out[3] = {0, 0, 0};  // opens, -99, other failures
            if (qx512m_open_shm(0, sim.rc.c_str(), -1) == 0) {
                for (long k = 0; k < 10000000 && now_us() < end; ++k) {
                    int h = qx512m_open_auftr(0, 0, 10);
                    if (h >= 0) {
                        ++out[0];
                        qx512m_close_auftr(0, static_cast<unsigned char>(h), 10);
                    } else if (h == -99) {
                        ++out[1];
                    } else {
                        ++out[2];
                    }
                }
                qx512m_close_shm(0, 10);
            } else {
                out[2] = 1;
            }
            // Each client sends its three counts in a single write. It is far below PIPE_BUF, so
            // records of different clients cannot mix, and their order does not matter for the
            // sums.
            if (write(result[1], out, sizeof out) != sizeof out) _exit(1);
            _exit(0);
        }
        kids.push_back(p);
    }
    const double t0 = now_us();
    long opens = 0, timeouts = 0, other = 0;
    for (int i = 0; i < procs; ++i) {
        long in[3] = {0, 0, 0};
        if (read(result[0], in, sizeof in) != sizeof in) break;
        opens += in[0];
        timeouts += in[1];
        other += in[2];
    }
    // t0 is taken after the forks, so the measured time can fall just short of the window; 5.9 s
    // then counts as 6. If the last opens overrun to 6.4 s, 6.4 is used.
    const double secs = std::max(seconds, (now_us() - t0) / 1e6);
    for (pid_t p : kids) waitpid(p, nullptr, 0);
    close(result[0]);
    close(result[1]);
    char k[64];
    std::snprintf(k, sizeof k, "%d clients: opens/s in all", procs);
    std::printf("%-44s %12.0f\n", k, static_cast<double>(opens) / secs);
    std::snprintf(k, sizeof k, "%d clients: opens ended with -99", procs);
    std::printf("%-44s %12ld\n", k, timeouts);
    std::snprintf(k, sizeof k, "%d clients: other failures", procs);
    std::printf("%-44s %12ld\n", k, other);
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: bench_handles [--quick] QXX_SIM QXCLI\n");
        return 2;
    }
    simulator sim;
    if (!sim.start(paths[0])) {
        std::fprintf(stderr, "qxx_sim did not come up (%s)\n", paths[0].c_str());
        sim.stop();
        return 1;
    }
    // The freopen in a forked child flushes the stdout buffer it inherited. With line buffering no
    // finished row is left in there, so rows are not printed again by each child when the output
    // goes to a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    open_close(sim, quick ? 20 : 100);
    qxcli_fetch(sim, paths[1], quick ? 3 : 10);
    many_clients(sim, 16, quick ? 3 : 6);
    sim.stop();
    return 0;
}
