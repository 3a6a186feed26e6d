// S7 reads and writes of DB 10 served by node-snap7's S7 server on port 102
// of a private network namespace, four ways in one run: through our client
// library and qxtcp_server; the server's share alone (the job written into
// the block and the doorbell rung by a client that spins on retval, so no
// wake-up of the client counts); by snap7's own client; and by the wire's
// floor (the server's own PDUs from a direct socket client). Ours, the
// block and the floor take turns job by job, so all see the same load of
// the machine. Prints medians and p99 of 2, 4096 and 65534 bytes, the
// ratios to the floor and the goals: median <= max(floor + 50 us,
// 1.3 x floor), p99 <= 2 x floor + 100 us.
// Usage: bench_tcp_snap7 [rounds [bytes]]   (rounds: jobs of 2 and 4096 bytes; of 65534:
// rounds / 20, at least 20; bytes: only that size). QX_SERVER_WRAP, when set, is put in
// front of the server's command line, words split at spaces (e.g. "strace -f -tt -T -o FILE").
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_process.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "s7_wire_floor.h"
#include "segment_layout.h"
#include "segment_wake.h"

namespace {

// snap7's client, in its own process: "us <median> <p99>".
figures snap7_jobs(const std::string& dir, bool read, int size, int rounds)
{
    const std::string out = dir + "/jobs.out";
    pid_t pid = spawn({"node", std::string(QX_BENCH_TCP_DIR) + "/snap7_jobs.js", "--address", "127.0.0.1", "--db",
                       "10", "--size", std::to_string(size), "--times", std::to_string(rounds), "--op",
                       read ? "read" : "write"},
                      out);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string text = slurp(out);
    figures f;
    if (text.rfind("us ", 0) == 0 && std::sscanf(text.c_str() + 3, "%lf %lf", &f.p50, &f.p99) == 2) f.ok = true;
    return f;
}

struct pair_figures {
    figures ours, block, floor;
};

// One job straight through the block, spinning on retval: µs, or -1 on a fault.
double block_job(int block, bool read, int size)
{
    auto* seg = static_cast<shm_segment*>(getserver(0)->segment);
    auftr_block& b = seg->blocks[block];
    b.block_typ = 'D';
    b.db_nr = 10;
    b.start = 0;
    b.count = size;
    b.rcpu = 0;
    shm_store(b.retval, 0);
    const int64_t t0 = now_ns();
    shm_store(b.command, read ? CMD_FETCH : CMD_WRITE);
    ring_doorbell(seg);
    // Bounded: the server answers or times the job out within seconds.
    for (int64_t end = t0 + 30'000'000'000; shm_load(b.retval) == 0;)
        if (now_ns() > end) return -1;
    const int64_t t1 = now_ns();
    for (int64_t end = t1 + 5'000'000'000; shm_load(b.command) != 0;)
        if (now_ns() > end) return -1;
    return shm_load(b.retval) < 0 ? -1 : static_cast<double>(t1 - t0) / 1e3;
}

// Our library job, the block job and the floor's job in turns.
pair_figures ours_and_floor(unsigned char h, s7_wire_floor& w, bool read, int size, int rounds)
{
    std::vector<uint8_t> buf(static_cast<size_t>(size), 0x5A);
    std::vector<double> ours, floor, block;
    const int block_index = getserver(0)->handles[h].job_block;
    for (int i = 0; i < rounds; ++i) {
        int64_t t0 = now_ns();
        const int rc = read ? qx7m_fetch(0, h, buf.data(), 'D', 10, 0, size, 0, 10)
                            : qx7m_write(0, h, buf.data(), 'D', 10, 0, size, 0, 10);
        if (rc != (read ? 1 : 2)) {
            std::printf("  our %s of %d bytes ended with %d\n", read ? "read" : "write", size, rc);
            return {};
        }
        ours.push_back(static_cast<double>(now_ns() - t0) / 1e3);
        const double spun = block_job(block_index, read, size);
        if (spun < 0) {
            std::printf("  the block's %s of %d bytes failed\n", read ? "read" : "write", size);
            return {};
        }
        block.push_back(spun);
        t0 = now_ns();
        const bool ok = read ? w.read(10, 0, static_cast<uint32_t>(size), buf.data())
                             : w.write(10, 0, static_cast<uint32_t>(size), buf.data());
        if (!ok) {
            std::printf("  the floor's %s of %d bytes failed\n", read ? "read" : "write", size);
            return {};
        }
        floor.push_back(static_cast<double>(now_ns() - t0) / 1e3);
    }
    return {summarize(ours), summarize(block), summarize(floor)};
}

void print_row(bool read, int size, const pair_figures& p, const figures& s)
{
    const char* op = read ? "read" : "write";
    if (!p.ours.ok || !p.floor.ok) {
        std::printf("  %-5s %6d  (failed)\n", op, size);
        return;
    }
    const figures& o = p.ours;
    const figures& w = p.floor;
    const double median_goal = std::max(w.p50 + 50.0, 1.3 * w.p50);
    const double p99_goal = 2.0 * w.p50 + 100.0;
    char theirs[40] = "           (failed)";
    if (s.ok) std::snprintf(theirs, sizeof theirs, "%9.1f %9.1f", s.p50, s.p99);
    std::printf("  %-5s %6d  %9.1f %9.1f  %9.1f %9.1f  %s  %9.1f %9.1f  %6.2f %6.2f  %9.1f %9.1f  %s %s\n", op, size,
                o.p50, o.p99, p.block.p50, p.block.p99, theirs, w.p50, w.p99, o.p50 / w.p50, o.p99 / w.p99,
                median_goal, p99_goal,
                o.p50 <= median_goal ? "median ok" : "median MISSED", o.p99 <= p99_goal ? "p99 ok" : "p99 MISSED");
}

bool enter_namespace(char** argv)
{
    if (std::getenv("QX_IN_NETNS"))
        return std::system("ip link set lo up 2>/dev/null || /usr/sbin/ip link set lo up") == 0;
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

void run_jobs(const std::string& dir, int h, int rounds, int only_size)
{
    s7_wire_floor w;
    const uint8_t local[2] = {0x01, 0x00}, remote[2] = {0x01, 0x02};
    if (!w.connect_to("127.0.0.1", 102, local, remote)) {
        std::printf("bench_tcp_snap7: the floor's client could not connect\n");
        return;
    }
    std::printf("S7 jobs on DB 10 of node-snap7's server, PDU size %u (%u data bytes a read, %u a write), in us\n",
                w.pdu_size(), w.pdu_size() - 18u, w.pdu_size() - 28u);
    std::printf("  ours: client library + qxtcp_server; block: the server's share (client spinning on its block);\n"
                "  floor: the same PDUs from a direct socket client\n");
    std::printf("  goals: median <= max(floor + 50 us, 1.3 x floor); p99 <= 2 x floor + 100 us (floor = its median)\n");
    std::printf("  %-5s %6s  %9s %9s  %9s %9s  %9s %9s  %9s %9s  %6s %6s  %9s %9s\n", "job", "bytes", "ours p50",
                "ours p99", "block p50", "block p99", "snap7 p50", "snap7 p99", "floor p50", "floor p99", "x p50",
                "x p99", "goal p50", "goal p99");
    for (bool read : {true, false})
        for (int size : {2, 4096, 65534}) {
            if (only_size > 0 && size != only_size) continue;
            const int n = size > 4096 ? std::max(20, rounds / 20) : rounds;
            const pair_figures p = ours_and_floor(static_cast<unsigned char>(h), w, read, size, n);
            print_row(read, size, p, snap7_jobs(dir, read, size, n));
            std::fflush(stdout);
        }
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 1000;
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
    std::vector<std::string> command;
    if (const char* wrap = std::getenv("QX_SERVER_WRAP")) {
        std::istringstream words(wrap);
        for (std::string word; words >> word;) command.push_back(word);
    }
    command.push_back(std::string(QX_BIN_DIR) + "/qxtcp_server");
    command.push_back(rc);
    pid_t server = spawn(command, dir + "/server.out");
    bool up = peer_up && wait_for([&] { return qx512m_open_shm(0, rc.c_str(), -1) == 0; }, 10000);
    if (up) {
        auto* seg = static_cast<shm_segment*>(getserver(0)->segment);
        up = wait_for([&] { return shm_load(seg->hdr.link_status[0].write_conn_state) == 100; }, 20000);
    }
    if (!up) {
        std::printf("bench_tcp_snap7: the link did not come up\n%s", slurp(dir + "/server.out").c_str());
    } else {
        run_jobs(dir, qx512m_open_auftr(0, 65536, 5), rounds, argc > 2 ? std::atoi(argv[2]) : 0);
        qx512m_close_shm(0, 2);
    }
    // A tracer stopped first would leave the server running on its own.
    if (std::getenv("QX_SERVER_WRAP")) {
        const std::string id = std::to_string(server);
        const pid_t traced = static_cast<pid_t>(std::atol(slurp("/proc/" + id + "/task/" + id + "/children").c_str()));
        if (traced > 0) kill(traced, SIGINT);
    }
    stop(server, SIGINT);
    stop(peer, SIGTERM);
    const std::string cmd = "rm -rf " + dir;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
