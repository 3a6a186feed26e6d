// A PLC's communication processor for TCP native fetch/write: the write
// port takes write requests, the port above it fetch requests, both
// served from one memory of data blocks. Single-threaded, driven by poll.
// It runs until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gnu_long_options.h"
#include "emulator_options.h"
#include "fetch_write_emulator.h"
#include "fetch_write_telegram.h"

namespace fetch_write_emulator {
namespace {

constexpr int db_count = 256;
constexpr int db_size = 65536;
// One flat array in which DB n starts at n * 65536 whatever its configured size, so byte 10 of DB
// 3 is at index 196618.
std::vector<uint8_t> memory;
// Bytes of each DB that exist; a request beyond them gets error number 0x0A.
std::vector<size_t> db_sizes;

// The handler only sets this flag; the main loop tests it on each pass and does the closing
// itself.
volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

emulator_options opt;
FILE* log_out = nullptr;
// Shared by both ports and all connections, so a fault count of 2 means two faulty requests in the
// whole run.
int faults_given = 0;

int64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Does nothing without a log file. Each line is flushed, so someone following the file sees a
// request as soon as it is handled.
void log_line(const char* fmt, ...)
{
    if (!log_out) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(log_out, fmt, ap);
    va_end(ap);
    std::fputc('\n', log_out);
    std::fflush(log_out);
}

std::string hex(const uint8_t* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// Bytes wait in `in` until they form a whole request; answers queue in `out`, of which the first
// `out_done` bytes are already sent. Setting `dead` only marks the connection: the main loop
// closes the socket and erases the entry at the end of its pass.
struct connection {
    int fd;
    bool fetch_port;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t out_done = 0;
    int64_t next_send_ms = 0;
    bool close_after_send = false;
    bool dead = false;
    bool trickle = false;  // the answer under way got the trickle fault
};

// Counts the fault as given when it returns true, so call it once per request. The port is tested
// before the count, so requests on the other port use none of it up. `refuse` is left out because
// it acts at start-up, not on requests.
bool fault_applies(bool fetch_port)
{
    if (opt.fault == fault_kind::none || opt.fault == fault_kind::refuse) return false;
    if (opt.fault_side == "fetch" && !fetch_port) return false;
    if (opt.fault_side == "write" && fetch_port) return false;
    if (opt.fault_count >= 0 && faults_given >= opt.fault_count) return false;
    ++faults_given;
    return true;
}

// Byte offset of a request's start in its DB.
size_t byte_start(const fw_request& r) { return opt.s7_addressing ? r.start : static_cast<size_t>(r.start) * 2; }

// Handles one complete request at the front of c.in; false when more bytes are needed.
bool serve_request(connection& c)
{
    if (c.in.size() < fw_header_size) return false;
    fw_request r{};
    // After a header that does not parse there is no telling where the next request starts, so the
    // connection is dropped.
    if (!fw_parse_request(c.in.data(), c.in.size(), &r)) {
        log_line("BAD %s %s", c.fetch_port ? "fetch" : "write", hex(c.in.data(), fw_header_size).c_str());
        c.dead = true;
        return false;
    }
    const size_t n = static_cast<size_t>(r.length_words) * 2;
    const bool write = r.opcode == fw_op_write;
    // Nothing has been logged or consumed yet; the same header is parsed again when more data
    // arrives.
    if (write && c.in.size() < fw_header_size + n) return false;
    log_line("REQ %s %s", c.fetch_port ? "fetch" : "write", hex(c.in.data(), fw_header_size).c_str());
    // Start 10 in DB 2 gives 2 * 65536 + 20 = 131092 when it counts words, 131082 when it counts
    // bytes.
    const size_t at = static_cast<size_t>(r.db_nr) * db_size + byte_start(r);
    // In a DB of 100 bytes, 10 words from word 40 end at 80 + 20 = 100 and fit; 11 words end at
    // 102 and do not.
    const bool fits = byte_start(r) + n <= db_sizes[r.db_nr];
    if (write && fits && n > 0) {
        std::memcpy(&memory[at], c.in.data() + fw_header_size, n);
        log_line("DATA write %s", hex(c.in.data() + fw_header_size, n).c_str());
    }
    // The data of a rejected write is removed too, otherwise it would be read as the next header.
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(fw_header_size + (write ? n : 0)));

    uint8_t ack[fw_header_size];
    // Decided after the write was stored, so a write that gets a faulty answer has still changed
    // the memory.
    const bool faulty = fault_applies(c.fetch_port);
    // A configured error number other than 0 takes precedence over 0x0A, even for a request
    // outside the DB.
    uint8_t error = faulty && opt.fault == fault_kind::error_number ? static_cast<uint8_t>(opt.fault_value) : 0;
    if (!fits && error == 0) error = 0x0A;
    fw_build_ack(ack, write ? fw_op_write_ack : fw_op_fetch_ack, error);
    if (faulty && opt.fault == fault_kind::malformed) ack[9] = 0x00;
    if (faulty && opt.fault == fault_kind::wrong_opcode) ack[5] = 0x07;
    // The request is consumed and the connection stays open, so requests behind it are still
    // served.
    if (faulty && opt.fault == fault_kind::silent) return true;
    if (faulty && opt.fault == fault_kind::reset) {
        // Closing with a zero linger time resets the connection.
        linger hard{1, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        c.dead = true;
        return false;
    }
    c.out.insert(c.out.end(), ack, ack + fw_header_size);
    if (!write && error == 0) {
        c.out.insert(c.out.end(), memory.begin() + static_cast<std::ptrdiff_t>(at),
                     memory.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (faulty && opt.fault == fault_kind::extra_data)
            c.out.insert(c.out.end(), static_cast<size_t>(opt.fault_value > 0 ? opt.fault_value : 16), 0xEE);
    }
    if (faulty && opt.fault == fault_kind::close_mid) {
        c.out.resize(fw_header_size / 2);
        c.close_after_send = true;
    }
    if (faulty && opt.fault == fault_kind::trickle) {
        // Zero lets the first byte go out at once; the pauses come between bytes.
        c.next_send_ms = 0;
        c.trickle = true;
    }
    return true;
}

// Only the answers the fault was given to trickle; the others go out whole.
bool trickling(const connection& c) { return c.trickle && opt.fault_value > 0; }

// Called on each pass for every live connection, whether or not poll reported it writable. Sends
// the whole rest of the queue, or one byte per call while trickling; bytes that were not taken
// stay queued for a later pass.
void send_some(connection& c)
{
    if (c.out_done >= c.out.size()) return;
    if (trickling(c) && now_ms() < c.next_send_ms) return;
    const size_t n = trickling(c) ? 1 : c.out.size() - c.out_done;
    ssize_t s = send(c.fd, c.out.data() + c.out_done, n, MSG_NOSIGNAL);
    if (s < 0) {
        if (errno != EAGAIN && errno != EINTR) c.dead = true;
        return;
    }
    c.out_done += static_cast<size_t>(s);
    if (trickling(c)) c.next_send_ms = now_ms() + opt.fault_value;
    if (c.out_done >= c.out.size()) {
        c.out.clear();
        c.out_done = 0;
        c.trickle = false;
        // Closing waits until the queue is empty, so the shortened answer still goes out first.
        if (c.close_after_send) c.dead = true;
    }
}

// Binds without listening, which the `refuse` fault relies on. Port 0 lets the kernel pick a free
// one, which bound_port then reads back.
int make_listener(const char* address, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int bound_port(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Two listeners on ports P and P + 1; P is free when none is given.
bool open_listeners(int* write_fd, int* fetch_fd)
{
    // The kernel promises only P, not P + 1. If it gives 40000 and 40001 is taken, both are given
    // up and another P is tried; a fixed port would fail the same way again, so it gets one
    // attempt.
    for (int tries = 0; tries < 200; ++tries) {
        *write_fd = make_listener(opt.address.c_str(), opt.fixed_port);
        if (*write_fd < 0) return false;
        const int p = bound_port(*write_fd);
        *fetch_fd = p < 65535 ? make_listener(opt.address.c_str(), p + 1) : -1;
        if (*fetch_fd >= 0) return true;
        close(*write_fd);
        if (opt.fixed_port) return false;
    }
    return false;
}

void accept_on(int listener, bool fetch_port, std::vector<connection>& conns)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
    if (fd < 0) return;
    int on = 1;
    // Without this, Nagle's algorithm could gather trickled single bytes into larger segments.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    log_line("CONNECT %s from %d", fetch_port ? "fetch" : "write", ntohs(peer.sin_port));
    conns.push_back(connection{fd, fetch_port, {}, {}, 0, 0, false, false, false});
}

void read_from(connection& c)
{
    uint8_t buf[8192];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) c.dead = true;
        return;
    }
    c.in.insert(c.in.end(), buf, buf + n);
    // One recv may bring several requests or only part of one; whole ones are served in order and
    // the remainder stays in `in`.
    while (!c.dead && serve_request(c)) {
    }
}

}  // namespace
}  // namespace fetch_write_emulator

int fetch_write_emulator_main(int argc_given, char** argv_given)
{
    // "--name=value" is read as "--name value".
    gnu_long_options gnu(argc_given, argv_given);
    const int argc = gnu.argc();
    char** argv = gnu.argv();
    using namespace fetch_write_emulator;
    if (!parse_emulator_options(argc, argv, &opt)) return 2;
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, on_stop);
    signal(SIGINT, on_stop);
    if (!opt.log_file.empty()) log_out = std::fopen(opt.log_file.c_str(), "a");
    memory.resize(static_cast<size_t>(db_count) * db_size);
    // Since 65536 * 7 is a multiple of 256, byte k of DB n starts as (7 * k + n) mod 256: byte 10
    // of DB 3 is 73.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + i / db_size);
    // Without a DB list each DB has its full size; with one, the unlisted DBs have size 0.
    db_sizes.assign(db_count, opt.dbs.empty() ? db_size : 0);
    for (const auto& d : opt.dbs) db_sizes[static_cast<size_t>(d.number)] = d.size;

    int write_fd = -1, fetch_fd = -1;
    if (!open_listeners(&write_fd, &fetch_fd)) {
        std::fprintf(stderr, "qx_plc_emulator: no ports on %s\n", opt.address.c_str());
        return 1;
    }
    // Refused connections: bound but not listening.
    if (opt.fault != fault_kind::refuse && (listen(write_fd, 8) != 0 || listen(fetch_fd, 8) != 0)) return 1;
    const int port = bound_port(write_fd);
    if (!opt.port_file.empty()) {
        // Written under another name and renamed, so a reader waiting for the file never finds it
        // half written.
        std::string tmp = opt.port_file + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f) return 1;
        std::fprintf(f, "%d\n", port);
        std::fclose(f);
        std::rename(tmp.c_str(), opt.port_file.c_str());
    }
    std::printf("PORT %d\n", port);
    std::fflush(stdout);

    std::vector<connection> conns;
    while (!stop_requested) {
        // Entries 0 and 1 are the listeners, and entry k + 2 belongs to conns[k]; the loops below
        // depend on this order.
        std::vector<pollfd> fds{{write_fd, POLLIN, 0}, {fetch_fd, POLLIN, 0}};
        bool trickle_wait = false;
        for (auto& c : conns) {
            short ev = POLLIN;
            if (c.out_done < c.out.size()) {
                // A socket in its trickle pause is usually writable, so asking for POLLOUT would
                // make poll return at once and spin. The 1 ms timeout ends the wait instead.
                if (trickling(c) && now_ms() < c.next_send_ms)
                    trickle_wait = true;
                else
                    ev |= POLLOUT;
            }
            fds.push_back(pollfd{c.fd, ev, 0});
        }
        if (poll(fds.data(), fds.size(), trickle_wait ? 1 : 100) < 0 && errno != EINTR) break;
        if (opt.fault != fault_kind::refuse) {
            if (fds[0].revents & POLLIN) accept_on(write_fd, false, conns);
            if (fds[1].revents & POLLIN) accept_on(fetch_fd, true, conns);
        }
        // Connections accepted just above have no entry in fds yet; the second condition leaves
        // them for the next pass.
        for (size_t k = 0; k < conns.size() && k + 2 < fds.size(); ++k) {
            if (fds[k + 2].revents & (POLLIN | POLLHUP | POLLERR)) read_from(conns[k]);
            if (!conns[k].dead) send_some(conns[k]);
        }
        // Erasing waits until here so that conns and fds stay aligned above, and runs backwards so
        // that no unvisited entry shifts.
        for (size_t k = conns.size(); k-- > 0;) {
            if (!conns[k].dead) continue;
            log_line("CLOSE %s", conns[k].fetch_port ? "fetch" : "write");
            close(conns[k].fd);
            conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    for (auto& c : conns) close(c.fd);
    close(write_fd);
    close(fetch_fd);
    return 0;
}
