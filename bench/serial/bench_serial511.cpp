// qx511_server against as511_plc on a pseudo-terminal through the client
// library: median of blocking fetch and write of 128 and 2048 bytes, the
// AS511 requests per job (with the cached PLC description, and after a
// pause that lets it run out), the time and the server's CPU per request,
// the server's CPU while idle, and the jobs at 9600 baud from the bytes
// they put on the wire. Prints one table.
//
//     bench_serial511 [directory of qx511_server and as511_plc]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "qx512_client.h"

namespace {

struct rig {
    std::string plc_out;
    pid_t plc = -1;
    pid_t server = -1;
    unsigned char handle = 0;
    bool ok = false;

    rig(const std::string& bin, const std::string& dir)
    {
        plc_out = dir + "/plc.out";
        plc = spawn({bin + "/as511_plc", "--cpu", "7", "--db", "10:2100:0x2000", "--log", "--seconds", "600"},
                    plc_out);
        std::string port;
        for (int k = 0; k < 500 && port.empty(); ++k) {
            std::ifstream in(plc_out);
            std::string first, second;
            if (std::getline(in, first) && std::getline(in, second) && second == "ready") port = first;
            else usleep(10000);
        }
        if (port.empty()) return;
        const std::string rc = dir + "/bench.rc";
        FILE* f = std::fopen(rc.c_str(), "w");
        if (!f) return;
        std::fprintf(f, "SHMNAME RC\nPORT %s\nMAXTRANS 100000\n", port.c_str());
        std::fclose(f);
        server = spawn({bin + "/qx511_server", rc}, dir + "/server.out");
        bool attached = false;
        for (int k = 0; k < 200 && !attached; ++k) {
            attached = qx512m_open_shm(0, rc.c_str(), -1) == 0;
            if (!attached) usleep(50000);
        }
        if (!attached) return;
        const int h = qx512m_open_auftr(0, 8192, 5);
        if (h < 0) return;
        handle = static_cast<unsigned char>(h);
        ok = true;
    }
    ~rig()
    {
        qx512m_close_shm(0, 2);
        stop(server);
        stop(plc);
    }
    // Requests the emulator has logged so far.
    long requests() const
    {
        std::ifstream in(plc_out);
        std::string line;
        long n = 0;
        for (long k = 0; k < 10000000 && std::getline(in, line); ++k) n += line.rfind("request ", 0) == 0;
        return n;
    }
};

// Bytes on the wire of one memory read or write of w words, word-addressed
// CPU (16-bit addresses), no DLE in data or addresses. Every frame of the
// PLC costs STX, DLE ACK, its body, DLE ETX, DLE ACK: body + 7.
int read_bytes(int w) { return 3 + 1 + 8 + (4 + 2 + 2) + (5 + 2 * w + 7) + 8; }
int write_bytes(int w) { return 3 + 1 + 8 + (2 + 2 * w + 2 + 2) + 8; }
inline constexpr int system_parameter_bytes = 3 + 1 + 8 + 4 + (45 + 7) + 8;
inline constexpr int block_parameter_bytes = 3 + 1 + 8 + (4 + 2) + (13 + 7) + 8;

int job_bytes(bool fetch, int bytes)
{
    int total = 0;
    for (int left = bytes / 2; left > 0; left -= 64) total += fetch ? read_bytes(std::min(left, 64)) : write_bytes(std::min(left, 64));
    return total;
}

bool run(const rig& r, bool fetch, int bytes, std::vector<uint8_t>& buf)
{
    if (fetch)
        return qxm_fetch(0, r.handle, buf.data(), 'D', 10, 0, bytes / 2, 255, 15, 0, 20, nullptr, nullptr) == 0;
    return qxm_write(0, r.handle, buf.data(), 'D', 10, 0, bytes / 2, 255, 15, 0, 20, nullptr, nullptr) == 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string bin = argc > 1 ? argv[1] : own_directory();
    char tmpl[] = "/tmp/bench_serial511_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::vector<uint8_t> buf(4096, 0x5A);
    std::printf("qx511_server on a pseudo-terminal against as511_plc (CPU code 7)\n\n");
    {
        rig r(bin, tmpl);
        if (!r.ok) {
            std::printf("server or emulator did not start (see %s)\n", tmpl);
            return 1;
        }
        std::printf("%-18s %10s %10s %10s %12s %14s %12s\n", "job", "median ms", "p99 ms", "requests",
                    "ms/request", "CPU ms/req", "9600 Bd ms");
        struct {
            const char* name;
            bool fetch;
            int bytes;
            int runs;
        } jobs[] = {{"fetch 128 bytes", true, 128, 200},
                    {"write 128 bytes", false, 128, 200},
                    {"fetch 2048 bytes", true, 2048, 40},
                    {"write 2048 bytes", false, 2048, 40}};
        double median_of[4] = {};
        double requests_of[4] = {};
        int idx = 0;
        for (const auto& j : jobs) {
            run(r, j.fetch, j.bytes, buf);  // the cache filled
            const long req0 = r.requests();
            const double cpu0 = process_cpu_s(r.server);
            const stats s = time_jobs(j.runs, [&] { return run(r, j.fetch, j.bytes, buf); });
            const double cpu = (process_cpu_s(r.server) - cpu0) * 1000;
            const double per_job = static_cast<double>(r.requests() - req0) / j.runs;
            median_of[idx] = s.median;
            requests_of[idx++] = per_job;
            std::printf("%-18s %10.2f %10.2f %10.2f %12.3f %14.4f %12.1f\n", j.name, s.median, s.p99, per_job,
                        s.median / per_job, cpu / (j.runs * per_job),
                        s.median + job_bytes(j.fetch, j.bytes) * 11.0 * 1000 / 9600);
        }
        std::printf("\nper further request (2048-byte job - 128-byte job) / extra requests: %.3f ms (fetch),\n"
                    "%.3f ms (write); the 128-byte job's time is mostly the waits of the client library\n"
                    "and of the server's idle pass\n",
                    (median_of[2] - median_of[0]) / (requests_of[2] - requests_of[0]),
                    (median_of[3] - median_of[1]) / (requests_of[3] - requests_of[1]));
        usleep(1200000);  // the cached description runs out
        const long req0 = r.requests();
        const double t0 = now_ms();
        const bool ok = run(r, true, 128, buf);
        std::printf("\nfetch 128 bytes after a 1.2 s pause: %s, %.2f ms, %ld requests (system and block\n"
                    "parameters asked again); at 9600 Bd %.1f ms\n",
                    ok ? "ok" : "FAILED", now_ms() - t0, r.requests() - req0,
                    (now_ms() - t0) + (job_bytes(true, 128) + system_parameter_bytes + block_parameter_bytes) * 11.0 *
                                          1000 / 9600);
        const double c0 = process_cpu_s(r.server);
        const double i0 = now_ms();
        usleep(3000000);
        std::printf("server CPU, line idle: %.2f %% of a core\n",
                    (process_cpu_s(r.server) - c0) / ((now_ms() - i0) / 1000) * 100);
    }
    std::printf("\nms/request: median job / AS511 requests (connection set-up, function, frames; pty and\n"
                "emulator included). CPU ms/req: the server's own CPU per request. 9600 Bd: median on the\n"
                "pty + bytes on the wire x 11 bits (8E1) / 9600.\n");
    std::string rm = std::string("rm -rf ") + tmpl;
    if (std::system(rm.c_str()) != 0) return 0;
    return 0;
}
