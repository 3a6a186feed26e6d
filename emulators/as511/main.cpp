// as511_plc: an S5 PLC on the far end of a pty, speaking AS511 from its
// programming port. Prints the slave's path and "ready", then answers
// until it is killed or its lifetime runs out.
//
//   as511_plc [--cpu N] [--db N:WORDS[:ADDR[:LENGTH]]]... [--dx ...]
//             [--silent] [--nak] [--dle-nak] [--cut N] [--extra N] [--no-end]
//             [--faulty-db N]
//             [--bad-system] [--bad-block] [--move DB:ADDR:AFTER_READS]
//             [--log] [--seconds N]
//
// LENGTH is the block length in words the PLC reports (default WORDS + 5).
// Faults: --silent never answers, --nak refuses the connection set-up,
// --dle-nak opens first answers with DLE NAK, --cut/--extra shorten or
// lengthen memory-read answers, --no-end leaves out their DLE ETX (these
// three hit only reads in DB N when --faulty-db N is given),
// --bad-system/--bad-block send parameter answers one byte short, --move
// gives a DB a new block address after that many memory reads. --log
// prints one line per request.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gnu_long_options.h"
#include "as511_plc_main.h"
#include "as511_plc_model.h"

namespace {

struct options {
    int cpu = 7;
    as511_plc_faults faults;
    bool log = false;
    int seconds = 600;
};

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr, "as511_plc: %s\n", why);
    std::exit(2);
}

// A start that the command line did not spoil.
[[noreturn]] void cannot_start(const char* why)
{
    std::fprintf(stderr, "as511_plc: %s\n", why);
    std::exit(1);
}

long number(const char* s)
{
    char* end = nullptr;
    const long v = std::strtol(s, &end, 0);
    if (!s[0] || *end) usage("bad number");
    return v;
}

// N:WORDS[:ADDR[:LENGTH]]
void add_block(as511_plc_model& plc, bool dx, const char* layout, int index)
{
    long f[4] = {-1, -1, 0x1000 + 0x400 * index, 0};
    int n = 0;
    std::string s(layout);
    size_t at = 0;
    while (n < 4) {
        const size_t colon = s.find(':', at);
        f[n++] = number(s.substr(at, colon - at).c_str());
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    if (n < 2 || f[0] < 0 || f[0] > 255 || f[1] < 0 || f[1] > 4096 || f[2] < 0 || f[2] > 0xFFFF)
        usage("bad block");
    plc.add_block(dx, int(f[0]), as511_plc_block{uint16_t(f[2]), int(f[1]), int(f[3])});
}

void raw_mode(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

void write_all(int fd, std::deque<uint8_t>& out)
{
    uint8_t buf[512];
    for (int rounds = 0; !out.empty() && rounds < 10000; ++rounds) {
        size_t n = 0;
        while (n < sizeof buf && !out.empty()) {
            buf[n++] = out.front();
            out.pop_front();
        }
        size_t done = 0;
        for (int tries = 0; done < n && tries < 1000; ++tries) {
            const ssize_t w = write(fd, buf + done, n - done);
            if (w > 0)
                done += size_t(w);
            else
                usleep(1000);
        }
    }
}

int64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int as511_plc_main(int argc_given, char** argv_given)
{
    // "--name=value" is read as "--name value".
    gnu_long_options gnu(argc_given, argv_given);
    const int argc = gnu.argc();
    char** argv = gnu.argv();
    options o;
    struct block_arg {
        bool dx;
        const char* layout;  // N:WORDS[:ADDR[:LENGTH]]
    };
    block_arg blocks[512];
    int block_count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage("missing value");
            return argv[++i];
        };
        if (a == "--cpu") o.cpu = int(number(value()));
        else if (a == "--db" || a == "--dx") {
            if (block_count >= 512) usage("too many blocks");
            blocks[block_count++] = {a == "--dx", value()};
        } else if (a == "--silent") o.faults.silent = true;
        else if (a == "--nak") o.faults.nak_connect = true;
        else if (a == "--dle-nak") o.faults.nak_function = true;
        else if (a == "--cut") o.faults.cut_bytes = int(number(value()));
        else if (a == "--extra") o.faults.extra_bytes = int(number(value()));
        else if (a == "--no-end") o.faults.no_frame_end = true;
        else if (a == "--faulty-db") o.faults.faulty_db = int(number(value()));
        else if (a == "--bad-system") o.faults.bad_system_answer = true;
        else if (a == "--bad-block") o.faults.bad_block_answer = true;
        else if (a == "--move") {
            long db = 0, addr = 0, after = 0;
            if (std::sscanf(value(), "%li:%li:%li", &db, &addr, &after) != 3) usage("bad --move");
            o.faults.move_db = int(db);
            o.faults.move_to = uint16_t(addr);
            o.faults.move_after_reads = int(after);
        } else if (a == "--log") o.log = true;
        else if (a == "--seconds") o.seconds = int(number(value()));
        else usage("unknown option");
    }

    as511_plc_model plc(o.cpu, o.faults);
    for (int i = 0; i < block_count; ++i) add_block(plc, blocks[i].dx, blocks[i].layout, i);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) cannot_start("no pty");
    const char* slave_path = ptsname(master);
    if (!slave_path) cannot_start("no pty");
    // Our own hold on the slave keeps the pty up between the clients' opens.
    const int slave = open(slave_path, O_RDWR | O_NOCTTY);
    if (slave < 0) cannot_start("cannot open the slave");
    raw_mode(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::printf("%s\nready\n", slave_path);
    std::fflush(stdout);

    const int64_t end = now_ms() + int64_t(o.seconds) * 1000;
    size_t logged = 0;
    while (now_ms() < end) {
        pollfd p{master, POLLIN, 0};
        const int r = poll(&p, 1, 500);
        if (r == 0) {
            plc.idle();  // half a second of silence ends any exchange
            continue;
        }
        uint8_t buf[256];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            usleep(1000);
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) plc.feed(buf[i]);
        write_all(master, plc.output());
        for (; o.log && logged < plc.requests().size(); ++logged)
            std::printf("%s\n", plc.requests()[logged].c_str());
        std::fflush(stdout);
    }
    close(slave);
    close(master);
    return 0;
}
