// bench_mqtt [latency|load|fleet|all]: qx_mqtt between a mosquitto of its
// own on a free loopback port and qxx_sim processes; prints tables.
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench_process.h"
#include "qx7_client.h"

namespace {

std::string bin(const char* name) { return std::string(QX_BIN_DIR) + "/" + name; }

// A temporary directory that is deleted with its contents on destruction. In broker, sim and
// bridge it is a member, and members are destroyed after the destructor's body, so the process is
// stopped before its files disappear.
struct work_dir {
    std::string path;
    work_dir()
    {
        char t[] = "/tmp/bench_mqtt_XXXXXX";
        path = mkdtemp(t);
    }
    ~work_dir() { std::system(("rm -rf " + path).c_str()); }
    std::string write(const std::string& name, const std::string& text) const
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a process is started on it.
        std::ofstream(path + "/" + name) << text;
        return path + "/" + name;
    }
};

// Binds to port 0, which lets the kernel choose, and reads the choice back with getsockname. The
// socket is closed again so that the broker can bind the port itself.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Resident memory of a process. stol skips the blanks after the colon and stops at the unit; the
// result is -1 when the line is not there, for instance because the process has ended.
long rss_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Every message of the subscription, with the time it came.
struct subscriber {
    mosquitto* m = nullptr;
    // Guards last, per_prefix and log, which the library's network thread fills while the
    // benchmark reads them. total and connected are atomic and are read without it.
    std::mutex mu;
    std::map<std::string, std::string> last;  // topic -> payload
    std::map<std::string, long> per_prefix;   // first two topic levels -> messages
    std::atomic<long> total{0};
    std::atomic<bool> connected{false};
    std::vector<std::pair<double, std::string>> log;  // only when keep_log
    bool keep_log = false;

    // Kept as a member because the subscription is sent from the connect callback. The session is
    // a clean one, so it has to be sent again after each reconnect.
    std::string filter;

    // Returns once the broker has acknowledged the subscription, or after the wait runs out.
    // Creating the subscriber before a bridge therefore means that the bridge's first messages are
    // counted as well.
    subscriber(int port, const char* topic_filter) : filter(topic_filter)
    {
        m = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m, [](mosquitto* mm, void* self, int rc) {
            if (rc == 0) {
                auto* s = static_cast<subscriber*>(self);
                mosquitto_subscribe(mm, nullptr, s->filter.c_str(), 1);
            }
        });
        // connected is set here and not on connecting, because messages published before the
        // subscription is in place would be missed.
        mosquitto_subscribe_callback_set(m, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<subscriber*>(self)->connected = true;
        });
        mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<subscriber*>(self);
            std::string topic = msg->topic;
            std::string payload(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
            // Taken before the lock, so waiting for a reader does not shift the time in the log.
            double t = now_ms();
            std::lock_guard<std::mutex> l(s->mu);
            if (s->keep_log) s->log.push_back({t, payload});
            // Finds the second slash: "qx/f0/t3" is cut at 5 and counts for "qx/f0", the prefix
            // that fleet() looks up. Status and link topics are no tag values and stay out of the
            // counts, but last keeps them too.
            size_t cut = topic.find('/', topic.find('/') + 1);
            bool value = topic.find("/status") == std::string::npos && topic.find("/link/") == std::string::npos;
            if (value) s->per_prefix[topic.substr(0, cut)]++;
            if (value) ++s->total;
            s->last[topic] = payload;
        });
        mosquitto_connect(m, "127.0.0.1", port, 30);
        mosquitto_loop_start(m);
        wait_for([&] { return connected.load(); }, 10000);
    }
    ~subscriber()
    {
        // The network thread has to end before the handle and the members its callbacks use are
        // destroyed.
        mosquitto_disconnect(m);
        mosquitto_loop_stop(m, true);
        mosquitto_destroy(m);
    }
};

struct broker {
    work_dir dir;
    int port = free_port();
    pid_t pid = -1;
    broker()
    {
        const passwd* me = getpwuid(getuid());
        // The high queue limit keeps the broker from dropping messages for a subscriber that falls
        // behind, which fleet() would report as lost.
        std::string conf = "listener " + std::to_string(port) + " 127.0.0.1\npersistence false\nallow_anonymous true\n"
                           "max_queued_messages 1000000\n";
        // Started as root, mosquitto switches to another account by default; naming the current
        // user keeps it on the one that owns the work directory.
        if (me) conf += std::string("user ") + me->pw_name + "\n";
        pid = spawn({"/usr/sbin/mosquitto", "-c", dir.write("m.conf", conf)}, dir.path + "/m.log");
        // The broker is ready when it accepts a connection. Each try takes a new socket, since one
        // whose connect failed should not be used again.
        wait_for([&] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            return ok;
        }, 10000);
    }
    ~broker() { stop(pid, SIGTERM); }
};

// A simulator with blocks DB 10.. of size bytes; attached as server number.
struct sim {
    work_dir dir;
    std::string rc;
    pid_t pid = -1;
    // Number under which this process addresses the server in the client library; simulators that
    // live at the same time need different ones, as in fleet().
    int number;
    unsigned char handle = 0;
    sim(int server, int blocks, int size) : number(server)
    {
        std::string text = "SHMNAME RC\nSIMBLOCK\n";
        for (int b = 0; b < blocks; ++b)
            text += " GENDB CPU 0 DB " + std::to_string(10 + b) + " SIZE " + std::to_string(size) + "\n";
        rc = dir.write("sim.rc", text + "END\n");
        pid = spawn({bin("qxx_sim"), rc}, dir.path + "/sim.log");
        if (qx7m_open_shm(number, rc.c_str(), -1) == 0) handle = static_cast<unsigned char>(qx7m_open_task(number, 10));
    }
    // The session is closed while the server still runs, and only then is the server stopped.
    ~sim()
    {
        qx7m_close_shm(number, 2);
        stop(pid);
    }
    // Writes all of b from byte start of the block; qx7m_write reports success here with 2, not 0.
    bool write(int db, int start, const std::vector<uint8_t>& b)
    {
        return qx7m_write(number, handle, b.data(), 'D', static_cast<unsigned short>(db), start,
                          static_cast<int>(b.size()), 0, 10) == 2;
    }
};

struct bridge {
    work_dir dir;
    pid_t pid = -1;
    bridge(const broker& b, const sim& s, const std::string& id, const std::string& tags)
    {
        // Always SERVER 0, whatever number the simulator has in this process, because every bridge
        // is a process with a numbering of its own. The id becomes the second topic level.
        std::string rc = "BROKER 127.0.0.1 " + std::to_string(b.port) + "\nGATEWAY_ID " + id + "\nSERVER 0 " + s.rc +
                         "\nTAGS 0 " + dir.write("t.tags", tags) + "\n";
        pid = spawn({bin("qx_mqtt"), dir.write("b.rc", rc)}, dir.path + "/b.log");
    }
    std::string log() const { return slurp(dir.path + "/b.log"); }
    // Stops the bridge for good, since the count is read from the line it logs on stopping:
    // "stopped; 1234" gives 1234, starting 9 characters in. Without that line the result is -1.
    // pid is reset so that the destructor does not stop it a second time.
    long published()
    {
        stop(pid);
        pid = -1;
        std::string l = log();
        size_t at = l.find("stopped; ");
        return at == std::string::npos ? -1 : std::atol(l.c_str() + at + 9);
    }
    ~bridge()
    {
        if (pid > 0) stop(pid);
    }
};

// Tag table with blocks_of INT tags per block, two bytes each. With blocks_of 2000, tag t2001 is
// DB11.DBW2. The simulator's blocks must hold at least 2 * blocks_of bytes.
std::string int_tags(int count, int interval, int blocks_of)
{
    std::string t = "name,cpu,address,interval\n";
    for (int i = 0; i < count; ++i)
        t += "t" + std::to_string(i) + ",0,DB" + std::to_string(10 + i / blocks_of) + ".DBW" +
             std::to_string(2 * (i % blocks_of)) + ":INT," + std::to_string(interval) + "\n";
    return t;
}

// The objects are destroyed in reverse order, so the bridge ends while its broker and simulator
// are still up; load() and fleet() rely on the same order.
void latency(int interval, int changes)
{
    broker b;
    sim s(0, 1, 64);
    subscriber sub(b.port, "qx/lat/t0");
    bridge br(b, s, "lat", int_tags(1, interval, 1));
    // Waits for the first value, so that the start of the bridge is not part of a sample.
    wait_for([&] { return sub.total.load() > 0; }, 15000);
    // A fixed seed gives the same sequence of delays in each run.
    std::mt19937 rng(7);
    std::vector<double> t;
    for (int k = 1; k <= changes; ++k) {
        usleep(static_cast<useconds_t>(rng() % static_cast<unsigned>(interval * 1000)));  // any phase of the poll
        // The comma closes the number, so a wait for 1 does not accept 10.
        std::string want = "{\"value\":" + std::to_string(k) + ",";
        // The high byte comes first, as the PLC stores an INT: 300 is written as 1, 44.
        if (!s.write(10, 0, {static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)})) break;
        double written = now_ms();
        // The clock starts when the write has returned and stops when a check first sees the
        // payload, so the time between two checks is part of the figure.
        double got = -1;
        wait_for([&] {
            std::lock_guard<std::mutex> l(sub.mu);
            auto it = sub.last.find("qx/lat/t0");
            if (it != sub.last.end() && it->second.rfind(want, 0) == 0) got = now_ms();
            return got > 0;
        }, 5000);
        // A change that did not arrive in time gives no sample; it shows as a count below the
        // number of changes.
        if (got > 0) t.push_back(got - written);
    }
    std::sort(t.begin(), t.end());
    double med = t.empty() ? -1 : t[t.size() / 2];
    // 300 samples give index 297, and 100 samples index 99, which is the maximum. The goals in the
    // row are computed from the interval and only printed, not compared.
    double p99 = t.empty() ? -1 : t[std::min(t.size() - 1, t.size() * 99 / 100)];
    std::printf("| %6d ms | %5zu | %8.1f | %8.1f | <= %5d | <= %5d |\n", interval, t.size(), med, p99, interval + 5,
                2 * interval + 10);
}

void load(int interval, bool static_too)
{
    // Five blocks, DB 10 to DB 14, of 4000 bytes each.
    const int tags = 10000, per_block = 2000, blocks = tags / per_block;
    broker b;
    sim s(0, blocks, 2 * per_block);
    subscriber sub(b.port, "qx/load/#");
    bridge br(b, s, "load", int_tags(tags, interval, per_block));
    // Every tag is published once at the start. Waiting for all 10 000 and then two seconds more
    // keeps that burst out of the measurement.
    wait_for([&] { return sub.total.load() >= tags; }, 30000);
    usleep(2000000);
    auto measure = [&](bool changing, double seconds, const char* label) {
        long before = sub.total.load();
        double cpu0 = process_cpu_s(br.pid), t0 = now_ms();
        int round = 0;
        while (now_ms() - t0 < seconds * 1000) {
            if (changing) {
                ++round;
                std::vector<uint8_t> data(2 * per_block);
                // All tags get the round number, high byte first, so each value differs from the
                // one of the round before.
                for (int i = 0; i < per_block; ++i) {
                    data[2 * i] = static_cast<uint8_t>(round >> 8);
                    data[2 * i + 1] = static_cast<uint8_t>(round);
                }
                for (int blk = 0; blk < blocks; ++blk) s.write(10 + blk, 0, data);
            }
            usleep(static_cast<useconds_t>(interval * 500));  // twice a poll: every value changes every poll
        }
        // The loop can overrun its time by a round of writes and a sleep, so rates are divided by
        // the time that really passed. 100 % CPU is one full core.
        double wall = (now_ms() - t0) / 1000.0;
        double cpu = process_cpu_s(br.pid) - cpu0;
        std::printf("| %-38s | %6.1f %% | %6ld KiB | %9.0f |\n", label, 100.0 * cpu / wall, rss_kib(br.pid),
                    (sub.total.load() - before) / wall);
    };
    char what[64];
    // Runs before the first write, so no messages from earlier changes fall into its window.
    if (static_too) {
        std::snprintf(what, sizeof what, "%d ms, unchanged", interval);
        measure(false, 20, what);
    }
    std::snprintf(what, sizeof what, "%d ms, every value changing each poll", interval);
    measure(true, 20, what);
}

void fleet()
{
    const int per_bridge = 200, interval = 50;
    broker b;
    std::vector<std::unique_ptr<sim>> sims;
    for (int i = 0; i < 4; ++i) sims.push_back(std::make_unique<sim>(i, 1, 2 * per_bridge));
    // Subscribes ahead of all bridges; otherwise their first values would count as published but
    // not as received.
    subscriber sub(b.port, "qx/#");
    std::vector<std::unique_ptr<bridge>> bridges;
    for (int i = 0; i < 4; ++i)
        bridges.push_back(std::make_unique<bridge>(b, *sims[i], "f" + std::to_string(i), int_tags(per_bridge, interval, per_bridge)));
    double t0 = now_ms();
    for (int round = 1; now_ms() - t0 < 20000; ++round) {
        std::vector<uint8_t> data(2 * per_bridge);
        // Only the low byte is set. It wraps after 256 rounds, but neighbouring rounds still
        // differ.
        for (int i = 0; i < per_bridge; ++i) data[2 * i + 1] = static_cast<uint8_t>(round);
        for (auto& s : sims) s->write(10, 0, data);
        usleep(interval * 1000 / 2);
    }
    std::printf("\n4 bridges on 4 qxx_sim, one broker, QoS 1, %d tags each at %d ms, 20 s of changes\n", per_bridge, interval);
    std::printf("| bridge | published | received | lost |\n|--------|-----------|----------|------|\n");
    for (int i = 0; i < 4; ++i) {
        // Stopping the bridge fixes its count, and the writes are over by now, so the wait below
        // just lets messages still under way arrive.
        long sent = bridges[i]->published();
        std::string prefix = "qx/f" + std::to_string(i);
        long got = 0;
        wait_for([&] {
            std::lock_guard<std::mutex> l(sub.mu);
            got = sub.per_prefix[prefix];
            return got >= sent;
        }, 10000);
        // QoS 1 may deliver a message more than once, so received can exceed published and lost
        // can be negative.
        std::printf("| f%d     | %9ld | %8ld | %4ld |\n", i, sent, got, sent - got);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "all";
    // Has to come before the first subscriber is created. The cleanup at the end is in order
    // because each benchmark has destroyed its subscribers by the time it returns.
    mosquitto_lib_init();
    if (what == "latency" || what == "all") {
        std::printf("change in the PLC (another client's write) to the message at a subscriber\n");
        std::printf("| interval  | count | median ms | p99 ms | goal med | goal p99 |\n");
        std::printf("|-----------|-------|-----------|--------|----------|----------|\n");
        latency(10, 300);
        latency(100, 100);
    }
    if (what == "load" || what == "all") {
        std::printf("\n10 000 tags on qxx_sim (goal at 1 s: <= 10 %% of one core, <= 32768 KiB)\n");
        std::printf("| %-38s | %8s | %10s | %9s |\n", "interval, values", "CPU", "RSS", "msgs/s");
        std::printf("|----------------------------------------|----------|------------|-----------|\n");
        load(1000, true);
        load(200, false);  // what the bridge sustains above one change a second
    }
    if (what == "fleet" || what == "all") fleet();
    mosquitto_lib_cleanup();
    return 0;
}
