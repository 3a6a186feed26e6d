// qx_status over 4 qxtcp_server with 4 PLCs each (16 PLCs on the
// fetch/write emulator), scraped once a second while a client keeps jobs
// going. Prints the scrape time of /metrics (median, 90 %, max), the CPU
// share and resident memory of qx_status.
// Usage: bench_status [seconds] [--screenshot FILE.png]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bench_process.h"
#include "qx7_client.h"
#include "qx512_client.h"

namespace {

constexpr int servers = 4, plcs_per_server = 4;

// Returns the whole response, headers included, so the byte and line counts printed later contain
// them too. A failed connect or an incomplete send gives an empty string.
std::string scrape(int port, const char* path)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each recv to 10 s, so a server that stops answering ends the read loop instead of
    // hanging the bench.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string all;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // Connection: close makes the server end the stream after the reply. The loop below can
        // then read until recv returns 0 and needs no Content-Length.
        const std::string req = std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
            char buf[65536];
            for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return all;
}

// field is matched as a line prefix and includes the colon. atol skips the blanks after it and
// stops at the unit, so "VmRSS:    5120 kB" gives 5120. -1 means the process or the field was not
// found.
long rss_kib(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// A client that keeps one fetch going on every server, until killed.
pid_t start_load(const std::vector<std::string>& rcs)
{
    const pid_t pid = fork();
    // Only the parent gets past this line with a return; the child stays in the loop below until
    // it is killed.
    if (pid != 0) return pid;
    unsigned char h[servers];
    for (int s = 0; s < servers; ++s) {
        if (qx512m_open_shm(s, rcs[static_cast<size_t>(s)].c_str(), -1) != 0) _exit(1);
        h[s] = static_cast<unsigned char>(qx512m_open_auftr(s, 65536, 5));
    }
    uint8_t buf[64];
    // Changes the server on every step and the PLC after each full turn of the servers: k = 5 is
    // server 1, PLC 1, and k = 16 is back at server 0, PLC 0.
    for (unsigned k = 0;; ++k) {
        const int s = static_cast<int>(k % servers);
        qx7m_fetch(s, h[s], buf, 'D', 10, 0, 64, static_cast<unsigned char>(k / servers % plcs_per_server), 5);
        usleep(5000);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    std::string shot;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--screenshot") == 0 && k + 1 < argc) shot = argv[++k];
        else seconds = std::max(5, std::atoi(argv[k]));
    }
    char tmpl[] = "/tmp/bench_status_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string port_file = dir + "/port";
    const pid_t emulator = spawn({std::string(QX_BIN_DIR) + "/qx_plc_emulator", "--address", "127.0.0.2",
                                  "--port-file", port_file, "--s7"},
                                 dir + "/emulator.out");
    // The emulator reports its port through this file, and the servers' configurations below
    // cannot be written without it.
    if (!wait_for([&] { return access(port_file.c_str(), R_OK) == 0; }, 5000)) return 1;
    const int plc_port = std::atoi(slurp(port_file).c_str());

    std::vector<std::string> rcs;
    std::vector<pid_t> tcp;
    std::string status_rc = "LISTEN 127.0.0.1 0\n";
    for (int s = 0; s < servers; ++s) {
        std::string rc = "SHMNAME RC\n";
        // All PLCs of a server point to the same emulator address and port and differ only in
        // their number.
        for (int cpu = 0; cpu < plcs_per_server; ++cpu)
            rc += "IPNAME " + std::to_string(cpu) + " 127.0.0.2 " + std::to_string(plc_port) + " 0 S7\n";
        // The path of this file identifies the server from here on: to qxtcp_server itself, to
        // qx_status in its SERVER line, and to the load client when it attaches.
        rcs.push_back(dir + "/tcp" + std::to_string(s) + ".rc");
        std::ofstream(rcs.back()) << rc;
        tcp.push_back(spawn({std::string(QX_BIN_DIR) + "/qxtcp_server", rcs.back()},
                            dir + "/server" + std::to_string(s) + ".out"));
        status_rc += "SERVER " + rcs.back() + " line" + std::to_string(s + 1) + "\n";
    }
    std::ofstream(dir + "/status.rc") << status_rc;
    // Looks for the message in each server's output file. A timeout is only reported, and the
    // measurement goes on with the servers that are there.
    for (int s = 0; s < servers; ++s)
        if (!wait_for([&] { return slurp(dir + "/server" + std::to_string(s) + ".out").find("[14] is up") != std::string::npos; },
                      20000))
            std::fprintf(stderr, "server %d did not come up\n", s);
    const pid_t status = spawn({std::string(QX_BIN_DIR) + "/qx_status", dir + "/status.rc"}, dir + "/status.out");
    const std::regex port_line("port ([0-9]+)");
    std::smatch m;
    std::string out;
    // m refers into the searched string, so the text is stored in out, which outlives the lambda;
    // matching a temporary would leave m[1] dangling.
    if (!wait_for([&] { return std::regex_search(out = slurp(dir + "/status.out"), m, port_line); }, 10000)) return 1;
    const int port = std::atoi(m[1].str().c_str());
    // Started only after the wait for the servers, because the client exits at once if it cannot
    // attach to one. The two seconds after it let the load get going before the first measurement.
    const pid_t load = start_load(rcs);
    sleep(2);

    std::vector<double> ms;
    size_t bytes = 0, lines = 0;
    const double cpu0 = process_cpu_s(status), t0 = now_ms();
    for (int k = 0; k < seconds; ++k) {
        const double a = now_ms();
        const std::string body = scrape(port, "/metrics");
        ms.push_back(now_ms() - a);
        bytes = body.size();
        lines = static_cast<size_t>(std::count(body.begin(), body.end(), '\n'));
        // Deadlines count from t0, not from the last scrape, so delays do not add up: the scrape
        // with k = 2 is followed by a wait until t0 + 3000 ms. If a scrape overruns its second,
        // the next follows without a pause. The wait sleeps at most 100 ms at a time.
        const double next = t0 + 1000.0 * (k + 1);
        while (now_ms() < next) usleep(static_cast<useconds_t>(std::min(100000.0, (next - now_ms()) * 1000.0 + 1)));
    }
    const double cpu = process_cpu_s(status) - cpu0, wall = (now_ms() - t0) / 1000.0;
    std::sort(ms.begin(), ms.end());
    std::printf("qx_status: %d servers, %d PLCs, /metrics once a second for %d s, a client fetching meanwhile\n",
                servers, servers * plcs_per_server, seconds);
    std::printf("  /metrics      %zu bytes, %zu lines\n", bytes, lines);
    // ms holds one entry per second, at least 5, so the indices are valid: with 30 entries the
    // median is entry 15 and the 90 % figure entry 27.
    std::printf("  scrape        median %6.2f ms   90%% %6.2f ms   max %6.2f ms     (goal: median <= 5 ms)\n",
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
    std::printf("  CPU share     %6.2f %% of a core                                 (goal: <= 1 %%)\n",
                100.0 * cpu / wall);
    std::printf("  resident      %ld KiB now, %ld KiB at most                     (goal: <= 16384 KiB)\n",
                rss_kib(status, "VmRSS:"), rss_kib(status, "VmHWM:"));

    // Comes after the figures are taken, so the browser's requests do not count in them, but
    // before qx_status is stopped, since the page is loaded from it.
    if (!shot.empty()) {
        const std::string cmd = "chromium --headless --disable-gpu --disable-quic --no-first-run "
                                "--disable-background-networking --disable-component-update --disable-sync "
                                "--user-data-dir=" + dir + "/chromium --hide-scrollbars --window-size=1100,760 " +
                                (geteuid() == 0 ? "--no-sandbox " : "") + "--virtual-time-budget=3000 --screenshot=" +
                                shot + " http://127.0.0.1:" + std::to_string(port) + "/ >/dev/null 2>&1";
        std::printf("  screenshot    %s: %s\n", shot.c_str(), std::system(cmd.c_str()) == 0 ? "saved" : "failed");
    }
    kill(load, SIGKILL);
    waitpid(load, nullptr, 0);
    // Readers go before what they read: first qx_status, then the servers, and last the emulator
    // they are connected to.
    stop(status, SIGTERM);
    for (pid_t p : tcp) stop(p, SIGINT);
    stop(emulator, SIGTERM);
    const std::string rm = "rm -rf " + dir;
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
