// qx_s7_plc: plays an S7 PLC (or a CP with fetch/write over RFC 1006) on a
// loopback address for the tests. One process, one poll loop, any number
// of connections. Prints "ready <port>" once listening; standard input
// takes "dump <db>" (prints "db <n> <hex>") and "quit".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "gnu_long_options.h"
#include "s7_plc_main.h"
#include "s7_plc_options.h"
#include "s7_plc_session.h"

namespace {

// Set by the signal handler and by the quit command, read once per round of the main loop, so a
// stop takes effect when the current round is over.
volatile sig_atomic_t stop_requested = 0;

void on_stop(int) { stop_requested = 1; }

// Returns the listening socket, or -1 on failure. The address must be numeric IPv4, as inet_pton
// resolves no host names.
int listen_on(const plc_options& opt, int* port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(opt.port));
    if (inet_pton(AF_INET, opt.address.c_str(), &addr.sin_addr) != 1)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a restarted emulator bind its port again while connections of the previous run are
    // still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(fd, 16) < 0) {
        close(fd);
        return -1;
    }
    // With port 0 the system picks the port at bind, so the real number has to be read back from
    // the socket.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

void dump_db(const plc_memory& mem, int db)
{
    auto it = mem.dbs.find(db);
    if (it == mem.dbs.end()) {
        std::printf("db %d missing\n", db);
    } else {
        std::printf("db %d ", db);
        for (uint8_t b : it->second)
            std::printf("%02x", b);
        std::printf("\n");
    }
    std::fflush(stdout);
}

// Reads commands from standard input; false once it ended or said quit.
bool serve_stdin(std::string& pending, const plc_memory& mem)
{
    char buf[256];
    // Called only after poll reported standard input, so this does not block the connections. End
    // of input or an error returns false, and the main loop then goes on without commands.
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0)
        return false;
    pending.append(buf, static_cast<size_t>(n));
    // A read may bring several commands or part of one: "dump 5\ndu" dumps DB 5 and leaves "du" in
    // pending until its rest arrives.
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        int db = 0;
        if (line == "quit")
            stop_requested = 1;
        else if (std::sscanf(line.c_str(), "dump %d", &db) == 1)
            dump_db(mem, db);
    }
    return true;
}

}  // namespace

int s7_plc_main(int argc_given, char** argv_given)
{
    // "--name=value" is read as "--name value".
    gnu_long_options gnu(argc_given, argv_given);
    const int argc = gnu.argc();
    char** argv = gnu.argv();
    plc_options opt;
    std::string error;
    if (!parse_plc_options(argc, argv, &opt, &error)) {
        std::fprintf(stderr, "qx_s7_plc: %s\n", error.c_str());
        return 2;
    }
    plc_memory mem;
    // Each byte follows from DB number and offset alone: byte 300 of DB 10 is 7 * 300 + 1 + 10 =
    // 2111, kept modulo 256 as 0x3F.
    for (const auto& db : opt.dbs) {
        auto& area = mem.dbs[db.number];
        area.resize(db.size);
        for (size_t i = 0; i < db.size; ++i)
            area[i] = plc_pattern(db.number, i);
    }
    FILE* trace = nullptr;
    if (!opt.trace_file.empty() && !(trace = std::fopen(opt.trace_file.c_str(), "a"))) {
        std::fprintf(stderr, "qx_s7_plc: cannot open %s\n", opt.trace_file.c_str());
        return 2;
    }
    // Without this, sending to a connection the peer has closed would kill the process; now send
    // fails and only that session is dropped.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    int port = 0;
    const int lfd = listen_on(opt, &port);
    if (lfd < 0) {
        std::fprintf(stderr, "qx_s7_plc: cannot listen on %s:%d: %s\n", opt.address.c_str(), opt.port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("ready %d\n", port);
    std::fflush(stdout);

    // A list, so that erasing one session in the middle of the loop leaves the others in place.
    std::list<plc_session> sessions;
    std::string stdin_pending;
    bool stdin_open = true;
    int next_id = 1;
    while (!stop_requested) {
        std::vector<pollfd> fds;
        fds.push_back({lfd, POLLIN, 0});
        // Entry 0 is the listener, entry 1 standard input, and sessions follow from 2 in list
        // order. A descriptor of -1 is skipped by poll but keeps its entry, so the numbering holds
        // after input has ended.
        fds.push_back({stdin_open ? 0 : -1, POLLIN, 0});
        const int64_t now = plc_now_ms();
        bool timed = opt.split > 0;
        for (auto& s : sessions) {
            // The call stands left of the || so that it runs for every session, even once timed is
            // true.
            timed = plc_session_trickle(s, now, opt) || timed;
            // POLLOUT is asked for only when bytes may go out now; an idle socket is nearly always
            // writable and would make poll return at once, round after round.
            const bool ready = plc_session_sendable(s, now) > 0;
            timed = timed || !s.holds.empty();
            fds.push_back({s.fd, static_cast<short>(POLLIN | (ready ? POLLOUT : 0)), 0});
        }
        // Split answers go out one piece per round, a millisecond apart, so
        // that the peer sees them arrive in pieces; held back and trickled
        // bytes are looked at every millisecond.
        if (poll(fds.data(), fds.size(), timed ? 1 : 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            const int fd = accept(lfd, nullptr, nullptr);
            if (fd >= 0) {
                int one = 1;
                // Small pieces leave at once instead of being merged while an acknowledgement is
                // outstanding.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                plc_session s;
                s.fd = fd;
                s.id = next_id++;
                sessions.push_back(std::move(s));
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP))
            stdin_open = serve_stdin(stdin_pending, mem);
        size_t i = 2;
        // i advances for erased sessions too, because fds still describes the list as it was
        // before this pass.
        for (auto it = sessions.begin(); it != sessions.end(); ++i) {
            plc_session& s = *it;
            bool keep = true;
            // A session accepted in this round has no entry in fds yet: with two older sessions
            // fds has 4 entries, the new one gets i = 4 and waits for the next round.
            const short ev = i < fds.size() ? fds[i].revents : 0;
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buf[8192];
                const ssize_t n = recv(s.fd, buf, sizeof buf, 0);
                // 0 is the peer's orderly close, a negative value an error; both end the session.
                if (n <= 0) {
                    keep = false;
                } else {
                    s.in.insert(s.in.end(), buf, buf + n);
                    keep = plc_session_handle(s, mem, opt, trace);
                }
            }
            if (keep && (ev & POLLOUT) && s.out_sent < s.out.size()) {
                size_t n = plc_session_sendable(s, plc_now_ms());
                // With split 3, a 10-byte answer leaves in rounds of 3, 3, 3 and 1 bytes.
                if (opt.split && n > size_t(opt.split))
                    n = opt.split;
                const ssize_t sent = send(s.fd, s.out.data() + s.out_sent, n, 0);
                // EAGAIN and EINTR lose nothing: out_sent stays put and the same bytes are tried
                // again next round.
                if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    keep = false;
                if (sent > 0)
                    s.out_sent += static_cast<size_t>(sent);
                if (s.out_sent == s.out.size()) {
                    // Hold positions count from the start of out, so they have to be adjusted
                    // whenever the buffer is emptied and counting restarts at 0.
                    plc_session_sent_all(s);
                    s.out.clear();
                    s.out_sent = 0;
                }
            }
            if (!keep) {
                if (trace)
                    std::fprintf(trace, "%d CLOSED\n", s.id), std::fflush(trace);
                close(s.fd);
                // erase already yields the next session, so the iterator is advanced only for
                // sessions that stay.
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Answers still queued when the loop ends are dropped with their connections.
    for (auto& s : sessions)
        close(s.fd);
    close(lfd);
    if (trace)
        std::fclose(trace);
    return 0;
}
