// bench_tags: what read many saves. For 1, 100 and 1000 INT tags spread
// over 10 blocks it prints the jobs and the median time of one read many
// (merged ranges) and of one job per tag, beside one 4 KiB read, on
// qxx_sim, qxtcp_server with an S5 PLC on TCP native (fetch/write
// emulator) and with an S7 PLC on S7-COM (S7 emulator on port 102, in a
// private network namespace). A second table shows jobs and time for each
// merge gap. Usage: bench_tags [ROUNDS]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "qx7_client.h"
#include "qx_tags.h"
#include "segment_layout.h"

namespace {

// Runs in two passes: the first replaces this process with unshare, which starts the same program
// again in new user and network namespaces, and the second finds QX_IN_NETNS set and only brings
// up lo, which is down in a new namespace. True is returned only from the second pass; on false
// the caller goes on in the namespace it is in.
bool enter_namespace(char** argv)
{
    if (std::getenv("QX_IN_NETNS")) return std::system("ip link set lo up 2>/dev/null || /usr/sbin/ip link set lo up") == 0;
    // A trial with the command true, because after a successful execvp there is no process left to
    // fall back to if unshare is refused.
    if (std::system("unshare --user --net --map-root-user true >/dev/null 2>&1") != 0) return false;
    setenv("QX_IN_NETNS", "1", 1);
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--user"), const_cast<char*>("--net"),
                               const_cast<char*>("--map-root-user")};
    for (char** a = argv; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    // Reached only when execvp itself failed.
    return false;
}

// One server under test with its processes. plc stays -1 for qxx_sim, which runs without a
// separate emulator, and session is null until start_link succeeds.
struct link_run {
    const char* name;
    int server;
    std::string rc;
    pid_t plc = -1, srv = -1;
    qx_tags_session* session = nullptr;
};

qx_tag make_tag(const std::string& address)
{
    qx_tag t{};
    qx_tag_parse(address.c_str(), 0, &t, nullptr, 0);
    return t;
}

// n INTs: tag i in DB 11 + i % 10 at byte 4 * (i / 10).
std::vector<qx_tag> spread(int n)
{
    std::vector<qx_tag> v;
    // For n = 1000, tag 0 is DB11:0, tag 10 is DB11:4 and tag 999 is DB20:396, so each block holds
    // 100 INTs with 2 unused bytes between neighbours.
    for (int i = 0; i < n; ++i) v.push_back(make_tag("DB" + std::to_string(11 + i % 10) + ":" + std::to_string(4 * (i / 10)) + ":INT"));
    return v;
}

struct timing {
    double ms;
    int jobs;
    int failed;
};

// A round with some failed tags still counts as timed; only a negative return ends the run, and ms
// is then -1. The failed count and the job count both come from the last round.
timing time_read(qx_tags_session* s, const std::vector<qx_tag>& tags, int rounds)
{
    std::vector<qx_tag_result> res(tags.size());
    int failed = 0;
    stats st = time_jobs(rounds, [&] {
        failed = qx_tags_read_many(s, tags.data(), tags.size(), res.data());
        qx_tag_results_free(res.data(), res.size());
        return failed >= 0;
    });
    qx_tags_stats js{};
    qx_tags_last_stats(s, &js);
    return {st.median, js.jobs, failed};
}

// The segment must be open before getserver's pointer is used, so that wait comes first.
bool start_link(link_run& l, const std::string& dir)
{
    if (!wait_for([&] { return qx7m_open_shm(l.server, l.rc.c_str(), 60) == 0; }, 10000)) return false;
    auto* seg = static_cast<shm_segment*>(getserver(l.server)->segment);
    // An open segment only shows that the server runs; its connection to the PLC comes up later,
    // so fetch jobs wait for state 100. qxx_sim has no such connection.
    if (std::string(l.name) != "qxx_sim" &&
        !wait_for([&] { return shm_load(seg->hdr.link_status[0].fetch_conn_state) == 100; }, 20000))
        return false;
    l.session = qx_tags_use(l.server, nullptr, nullptr, 0);
    (void)dir;
    return l.session != nullptr;
}

void run_link(link_run& l, int rounds)
{
    int h = qx7m_open_task(l.server, 5);
    std::vector<unsigned char> buf(4096);
    // A probe ahead of the timing: it shows that the block exists and is long enough, and keeps
    // the first job out of the reference median.
    int first = qx7m_fetch(l.server, static_cast<unsigned char>(h), buf.data(), 'D', 11, 0, 4096, 0, 5);
    if (h < 0 || first != 1) {
        std::printf("\n%s: a read of 4096 bytes fails: %d %s\n", l.name, h < 0 ? h : first,
                    qx7_errortext_en(h < 0 ? h : first));
        return;
    }
    stats ref = time_jobs(rounds, [&] { return qx7m_fetch(l.server, static_cast<unsigned char>(h), buf.data(), 'D', 11, 0, 4096, 0, 5) == 1; });
    std::printf("\n%s: one read of 4096 bytes %.3f ms (median of %d)\n", l.name, ref.median, rounds);
    std::printf("%6s %-12s %6s %10s %10s\n", "tags", "mode", "jobs", "ms", "x 4 KiB");
    // This table runs before any gap is set, so it shows the link's own gap.
    for (int n : {1, 100, 1000}) {
        std::vector<qx_tag> tags = spread(n);
        for (int merge = 1; merge >= 0; --merge) {
            qx_tags_set_option(l.session, QX_TAGS_OPT_MERGE, merge);
            // 1000 separate jobs per round are slow, so that case runs a third of the rounds but
            // at least 3: 10 rounds become 3, 30 become 10.
            timing t = time_read(l.session, tags, merge || n < 1000 ? rounds : std::max(3, rounds / 3));
            std::printf("%6d %-12s %6d %10.3f %10.2f%s\n", n, merge ? "read many" : "job per tag", t.jobs, t.ms,
                        ref.median > 0 ? t.ms / ref.median : 0.0, t.failed ? "  (tags failed)" : "");
        }
    }
    // The loop above ends with merging off, which would make the gap settings below meaningless.
    qx_tags_set_option(l.session, QX_TAGS_OPT_MERGE, 1);
    // 20 INTs every S bytes in DB 11: what each gap setting costs.
    std::printf("20 INTs S bytes apart in one block, by merge gap: jobs / ms\n%8s", "S \\ gap");
    const int gaps[] = {0, 16, 64, 256, 1024};
    for (int g : gaps) std::printf(" %14d", g);
    std::printf("\n");
    for (int spacing : {8, 40, 100, 200}) {
        std::vector<qx_tag> tags;
        // With S = 40 there are 38 unused bytes between neighbours; with S = 200 the last INT ends
        // at byte 3802, well inside the 8192-byte block.
        for (int i = 0; i < 20; ++i) tags.push_back(make_tag("DB11:" + std::to_string(spacing * i) + ":INT"));
        std::printf("%8d", spacing);
        for (int g : gaps) {
            qx_tags_set_option(l.session, QX_TAGS_OPT_GAP, g);
            timing t = time_read(l.session, tags, rounds);
            std::printf(" %5d / %6.3f", t.jobs, t.ms);
        }
        std::printf("\n");
    }
    qx_tags_set_option(l.session, QX_TAGS_OPT_GAP, -1);
    qx7m_close_task(l.server, static_cast<unsigned char>(h), 2);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    // Must come before the directory and the child processes are made, since the second pass
    // starts main from the top.
    bool netns = enter_namespace(argv);
    char tmpl[] = "/tmp/bench_tags_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl, bin = QX_BIN_DIR;
    std::string dbs_sim, dbs_block;
    std::vector<std::string> db_args;
    for (int db = 11; db <= 20; ++db) {
        dbs_sim += "GENDB CPU 0 DB " + std::to_string(db) + " SIZE 8192\n";
        db_args.push_back("--db");
        db_args.push_back(std::to_string(db) + ":8192");
    }
    std::vector<link_run> links;
    link_run sim{"qxx_sim", 0, dir + "/sim.rc"};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server starts.
    std::ofstream(sim.rc) << "SHMNAME RC\nSIMBLOCK\nDELDBS\n" << dbs_sim << "END\n";
    sim.srv = spawn({bin + "/qxx_sim", sim.rc}, dir + "/sim.out");
    links.push_back(sim);

    std::vector<std::string> fw_args = {bin + "/qx_plc_emulator", "--address", "127.0.0.2", "--port-file", dir + "/fw.port"};
    fw_args.insert(fw_args.end(), db_args.begin(), db_args.end());
    pid_t fw = spawn(fw_args, dir + "/fw.out");
    // Waits for content rather than existence, as the file can exist before the port number is in
    // it.
    if (wait_for([&] { return !slurp(dir + "/fw.port").empty(); }, 10000)) {
        link_run l{"S5 TCP native", 1, dir + "/fw.rc", fw};
        std::ofstream(l.rc) << "SHMNAME RC\nIPBLOCK 0 BEGIN\nPLC_NAME 127.0.0.2\nSIMATIC_TYPE S5\nLINK_TYPE TCP\n"
                               "MODE FETCH_WRITE\nREMOTE_PORT " << std::atoi(slurp(dir + "/fw.port").c_str()) << "\nEND\n";
        l.srv = spawn({bin + "/qxtcp_server", l.rc}, dir + "/fw_server.out");
        links.push_back(l);
    }
    // Port 102 is privileged; root inside the new user namespace may bind it in the network
    // namespace that belongs to it.
    if (netns) {
        std::vector<std::string> s7_args = {bin + "/qx_s7_plc", "--address", "127.0.0.1", "--port", "102"};
        s7_args.insert(s7_args.end(), db_args.begin(), db_args.end());
        link_run l{"S7-COM", 2, dir + "/s7.rc", spawn(s7_args, dir + "/s7.out")};
        wait_for([&] { return slurp(dir + "/s7.out").find("ready") != std::string::npos; }, 10000);
        std::ofstream(l.rc) << "SHMNAME RC\nIPBLOCK 0 BEGIN\nPLC_NAME 127.0.0.1\nSIMATIC_TYPE S7\nMODE FETCH_WRITE\n"
                               "LINK_TYPE S7-COM\nLOCAL_S7_TSAP 01 00\nREMOTE_S7_TSAP 03 02\nEND\n";
        l.srv = spawn({bin + "/qxtcp_server", l.rc}, dir + "/s7_server.out");
        links.push_back(l);
    } else {
        std::printf("S7-COM: skipped: no private network namespace for port 102\n");
    }
    std::printf("bench_tags: INT tags spread over DB 11..20 (tag i in DB 11 + i %% 10 at byte 4 (i / 10)),\n"
                "read many with each link's own gap and 4 job handles against one job per tag\n");
    // The servers are all started by now, but measured one after another; a link that fails is
    // reported and the rest still run.
    for (auto& l : links) {
        if (!start_link(l, dir)) {
            std::printf("\n%s: the link did not come up\n", l.name);
            continue;
        }
        run_link(l, rounds);
        qx_tags_close(l.session);
        qx7m_close_shm(l.server, 2);
    }
    // Covers links that never came up too, as their processes were started all the same.
    for (auto& l : links) {
        stop(l.srv, SIGINT);
        if (l.plc > 0) stop(l.plc, SIGTERM);
    }
    // Comes last because the children's output files are in this directory.
    const std::string cmd = "rm -rf " + dir;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
