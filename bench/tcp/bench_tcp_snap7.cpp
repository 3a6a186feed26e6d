// One DB read over S7 communication, ours against snap7's own client, both
// served by the same node-snap7 S7 server on port 102 of a private network
// namespace. Prints the medians of a 65534-byte and a 2-byte read through
// our client library and qxtcp_server, the same reads by snap7's client
// (DBRead), and the ratios.
// Usage: bench_tcp_snap7 [rounds]
#include <signal.h>
#include <sys/stat.h>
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

#include "bench_process.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "segment_layout.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// snap7's client: median of rounds reads, in ms; 0 when it failed.
double snap7_read_ms(const std::string& dir, int size, int rounds)
{
    const std::string out = dir + "/read.out";
    pid_t pid = spawn({"node", std::string(QX_SOURCE_DIR) + "/tests/plc/snap7/snap7_read.js", "--address",
                       "127.0.0.1", "--db", "10", "--start", "0", "--size", std::to_string(size), "--times",
                       std::to_string(rounds)},
                      out);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string text = slurp(out);
    const size_t at = text.find("median_ms ");
    return at == std::string::npos ? 0 : std::atof(text.c_str() + at + 10);
}

double ours_read_ms(unsigned char h, int size, int rounds)
{
    std::vector<unsigned char> buf(static_cast<size_t>(size));
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const int64_t t0 = now_ns();
        if (qx7m_fetch(0, h, buf.data(), 'D', 10, 0, size, 0, 10) != 1) return 0;
        ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
    }
    return median(ms);
}

bool enter_namespace(char** argv)
{
    if (std::getenv("QX_IN_NETNS")) return std::system("ip link set lo up 2>/dev/null || /usr/sbin/ip link set lo up") == 0;
    const std::string snap7 = std::string(QX_SNAP7_DIR);
    struct stat st{};
    if (stat((snap7 + "/node_modules/node-snap7/build/Release/node_snap7.node").c_str(), &st) != 0) {
        const std::string cmd = std::string(QX_SOURCE_DIR) + "/scripts/install_snap7.sh " + snap7;
        if (std::system(cmd.c_str()) != 0) return false;
    }
    if (std::system("unshare --user --net --map-root-user true >/dev/null 2>&1") != 0) return false;
    setenv("QX_IN_NETNS", "1", 1);
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--user"), const_cast<char*>("--net"),
                               const_cast<char*>("--map-root-user")};
    for (char** a = argv; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    if (!enter_namespace(argv)) {
        std::printf("bench_tcp_snap7: skipped: node-snap7 or a private network namespace is not available\n");
        return 0;
    }
    setenv("QX_SNAP7_DIR", (std::string(QX_SNAP7_DIR) + "/node_modules").c_str(), 1);
    char tmpl[] = "/tmp/bench_snap7_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    pid_t peer = spawn({"node", std::string(QX_SOURCE_DIR) + "/tests/plc/snap7/snap7_server.js", "--address",
                        "127.0.0.1", "--port", "102", "--db", "10:65534"},
                       dir + "/peer.out");
    const bool peer_up = wait_for([&] { return slurp(dir + "/peer.out").find("ready") != std::string::npos; }, 10000);
    const std::string rc = dir + "/tcp.rc";
    std::ofstream(rc) << "SHMNAME RC\nIPBLOCK 0 BEGIN\nPLC_NAME 127.0.0.1\nSIMATIC_TYPE S7\nMODE FETCH_WRITE\n"
                         "LINK_TYPE S7-COM\nLOCAL_S7_TSAP 01 00\nREMOTE_S7_TSAP 01 02\nEND\n";
    pid_t server = spawn({std::string(QX_BIN_DIR) + "/qxtcp_server", rc}, dir + "/server.out");
    bool up = peer_up && wait_for([&] { return qx512m_open_shm(0, rc.c_str(), -1) == 0; }, 10000);
    if (up) {
        auto* seg = static_cast<shm_segment*>(getserver(0)->segment);
        up = wait_for([&] { return shm_load(seg->hdr.link_status[0].write_conn_state) == 100; }, 20000);
    }
    if (!up) {
        std::printf("bench_tcp_snap7: the link did not come up\n%s", slurp(dir + "/server.out").c_str());
    } else {
        const int h = qx512m_open_auftr(0, 65536, 5);
        std::printf("S7 read of DB 10 from node-snap7's server, median of %d (ms)\n", rounds);
        std::printf("%8s %12s %12s %8s\n", "bytes", "qxtcp", "snap7", "ratio");
        for (int size : {65534, 2}) {
            const double ours = ours_read_ms(static_cast<unsigned char>(h), size, rounds);
            const double theirs = snap7_read_ms(dir, size, rounds);
            std::printf("%8d %12.3f %12.3f %8.2f\n", size, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
        }
        qx512m_close_shm(0, 2);
    }
    stop(server, SIGINT);
    stop(peer, SIGTERM);
    const std::string cmd = "rm -rf " + dir;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
