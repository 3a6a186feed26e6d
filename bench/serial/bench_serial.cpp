// qx512_server against qx_plc_rk512 on a pseudo-terminal through the client
// library: latency of blocking fetch and write of 2 and 4096 bytes (median,
// p99), time per telegram beyond the bytes, CPU of the server while the line
// is idle and while it waits for a slow reaction, and the same jobs at real
// line speeds from the bytes they put on the wire. Prints one table.
//
//     bench_serial [directory of qx512_server and qx_plc_rk512]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_process.h"
#include "qx512_client.h"

namespace {

// One emulator and one server with the client attached, set up by the constructor and torn down by
// the destructor. ok turns true only after the last step, so check it before using handle. After
// an early return the destructor still runs; a child that was not started keeps pid -1, which stop
// ignores.
struct rig {
    std::string dir;
    pid_t plc = -1;
    pid_t server = -1;
    unsigned char handle = 0;
    bool ok = false;

    rig(const std::string& bin, const std::string& tmp, const std::vector<std::string>& plc_args)
    {
        dir = tmp;
        const std::string port = dir + "/tty";
        std::vector<std::string> a = {bin + "/qx_plc_rk512", "--link", port, "--lifetime", "600"};
        a.insert(a.end(), plc_args.begin(), plc_args.end());
        plc = spawn(a, dir + "/plc.out");
        // The server's PORT line names this path, so wait for the emulator to create it: 500 tries
        // of 10 ms, about 5 s. A timeout is not reported here, set-up simply goes on.
        for (int k = 0; k < 500 && access(port.c_str(), F_OK) != 0; ++k) usleep(10000);
        const std::string rc = dir + "/bench.rc";
        FILE* f = std::fopen(rc.c_str(), "w");
        if (!f) return;
        std::fprintf(f, "SHMNAME RC\nPORT %s\nBAUD 115200\nMAXTRANS 100000\n", port.c_str());
        std::fclose(f);
        server = spawn({bin + "/qx512_server", rc}, dir + "/server.out");
        if (qx512m_open_shm(0, rc.c_str(), -1) != 0) return;
        const int h = qx512m_open_auftr(0, 8192, 5);
        if (h < 0) return;
        handle = static_cast<unsigned char>(h);
        ok = true;
    }
    ~rig()
    {
        // Reverse order of the set-up: the client lets go first, and the emulator outlives the
        // server that talks to it.
        qx512m_close_shm(0, 2);
        stop(server);
        stop(plc);
    }
};

// Telegram exchanges and bytes on the wire of a job of `bytes` data bytes
// (no DLE in the data): per exchange STX, DLE, block, DLE ETX, BCC, DLE one
// way, and the same for the reaction the other way.
struct wire_cost {
    int exchanges;
    int bytes;
};

// Fetch and write cost the same, only the direction of the data differs. For 2 bytes: 16 + 12 = 28
// (fetch) or 18 + 10 = 28 (write), one exchange. For 4096 bytes: 32 exchanges, the first of 154
// bytes and 31 more of 148, together 4742.
wire_cost wire_for(bool fetch, int bytes)
{
    wire_cost w{0, 0};
    int left = bytes;
    bool first = true;
    do {
        const int chunk = std::min(left, 128);
        // Only the first telegram of a job carries the 10-byte header, the following ones get by
        // with 4.
        const int header = first ? 10 : 4;
        const int out = header + (fetch ? 0 : chunk);
        const int back = 4 + (fetch ? chunk : 0);
        w.bytes += (1 + 1 + out + 3 + 1) + (1 + 1 + back + 3 + 1);
        ++w.exchanges;
        left -= chunk;
        first = false;
    } while (left > 0);
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string bin = argc > 1 ? argv[1] : "";
    if (bin.empty()) bin = own_directory();
    // mkdtemp writes the final name over the X's, so tmpl is the directory's path from here on.
    char tmpl[] = "/tmp/bench_serial_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::vector<uint8_t> buf(4096, 0x5A);

    std::printf("qx512_server on a pseudo-terminal against qx_plc_rk512\n\n");
    std::printf("%-22s %10s %10s %10s %14s %14s\n", "job", "median ms", "p99 ms", "telegrams",
                "9600 Bd ms", "115200 Bd ms");
    {
        // The enclosing block ends this rig's processes before the second rig starts in the same
        // directory.
        rig r(bin, tmpl, {});
        // This exit leaves the directory in place, because the message sends the user to the
        // output files in it.
        if (!r.ok) {
            std::printf("server or emulator did not start (see %s)\n", tmpl);
            return 1;
        }
        struct {
            const char* name;
            bool fetch;
            int bytes;
            int runs;
        } jobs[] = {{"fetch 2 bytes", true, 2, 300},
                    {"write 2 bytes", false, 2, 300},
                    {"fetch 4096 bytes", true, 4096, 40},
                    {"write 4096 bytes", false, 4096, 40}};
        double per_telegram_sum = 0;
        int per_telegram_n = 0;
        double median_of[4] = {};
        double cpu_per_exchange[4] = {};
        int idx = 0;
        for (const auto& j : jobs) {
            const double cpu0 = process_cpu_s(r.server);
            const stats s = time_jobs(j.runs, [&] {
                // The two calls report success differently: a fetch is done at 0, a write at 2.
                // The length goes in as words, hence bytes / 2. Any other result makes time_jobs
                // give up and return -1 for both figures.
                if (j.fetch)
                    return qxm_fetch(0, r.handle, buf.data(), 'D', 10, 0, j.bytes / 2, 255, 15, 0, 10, nullptr,
                                     nullptr) == 0;
                return qxm_write(0, r.handle, buf.data(), 'D', 10, 0, j.bytes / 2, 255, 15, 0, 10, nullptr,
                                 nullptr) == 2;
            });
            const wire_cost w = wire_for(j.fetch, j.bytes);
            // CPU time comes in clock ticks, so it is taken over the whole series and then
            // divided. At 100 ticks per second one tick is 10 ms; over 40 runs x 32 exchanges that
            // is about 0.008 ms each.
            cpu_per_exchange[idx] = (process_cpu_s(r.server) - cpu0) * 1000 / (j.runs * w.exchanges);
            const double over = s.median / w.exchanges;
            // idx moves on only here, after cpu_per_exchange has used it, so both arrays keep the
            // order of jobs; the differences printed below rely on that order.
            median_of[idx++] = s.median;
            per_telegram_sum += over;
            ++per_telegram_n;
            // Each byte counts as 11 bits on the line: 28 bytes add 28 x 11 x 1000 / 9600 = 32.1
            // ms at 9600 baud and 2.7 ms at 115200.
            std::printf("%-22s %10.2f %10.2f %10d %14.1f %14.1f\n", j.name, s.median, s.p99, w.exchanges,
                        s.median + w.bytes * 11.0 * 1000 / 9600, s.median + w.bytes * 11.0 * 1000 / 115200);
        }
        std::printf("\nper telegram exchange beyond the bytes (median job / exchanges, pty and emulator included):\n");
        std::printf("  %.3f ms on average over the four jobs; each send attempt first takes what\n"
                    "  is already on the line (older builds waited a real 1 ms there)\n",
                    per_telegram_sum / per_telegram_n);
        // The long job has 32 exchanges and the short one 1, so the difference covers 31 and the
        // fixed cost of a job cancels out. A change of the job sizes or of the 128-byte chunk has
        // to change this 31 too.
        std::printf("  %.3f ms (fetch) and %.3f ms (write) per further exchange: (4096-byte job - 2-byte job) / 31\n",
                    (median_of[2] - median_of[0]) / 31, (median_of[3] - median_of[1]) / 31);

        std::printf("  server CPU per exchange (ms): %.3f, %.3f, %.3f, %.3f (the four jobs in turn)\n",
                    cpu_per_exchange[0], cpu_per_exchange[1], cpu_per_exchange[2], cpu_per_exchange[3]);
        const double c0 = process_cpu_s(r.server);
        const double t0 = now_ms();
        usleep(3000000);
        // CPU seconds over elapsed seconds: 0.03 s in 3 s would print as 1 %. The real elapsed
        // time is used since usleep may run longer than asked.
        const double idle = (process_cpu_s(r.server) - c0) / ((now_ms() - t0) / 1000) * 100;
        std::printf("\nserver CPU, line idle:                      %6.2f %% of a core\n", idle);
    }
    {
        // A fresh pair of processes, since the delay is an argument of the emulator. If this rig
        // fails, its line is left out and the results above still stand.
        rig r(bin, tmpl, {"--reaction-delay", "1800"});
        if (r.ok) {
            const double c0 = process_cpu_s(r.server);
            const double t0 = now_ms();
            int done = 0;
            // The comparison adds 1 for a fetch that worked and 0 otherwise, so a failure only
            // lowers the printed count.
            for (int k = 0; k < 3; ++k)
                done += qxm_fetch(0, r.handle, buf.data(), 'D', 10, 0, 1, 255, 15, 0, 10, nullptr, nullptr) == 0;
            const double wait = (process_cpu_s(r.server) - c0) / ((now_ms() - t0) / 1000) * 100;
            std::printf("server CPU, waiting for 1.8 s reactions:    %6.2f %% of a core (%d of 3 jobs done)\n", wait,
                        done);
        }
    }
    std::printf("\nline-speed columns: median on the pty + bytes on the wire x 11 / baud\n");
    std::string rm = std::string("rm -rf ") + tmpl;
    if (std::system(rm.c_str()) != 0) return 0;
    return 0;
}
