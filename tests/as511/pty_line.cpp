/*
 * Runs the codec against a real emulator process over a pseudo-terminal. The emulator object
 * starts the program, learns the slave's path from its output and stops it at the end; the line
 * object opens that path and hands out callbacks on its descriptor. A test therefore needs the
 * emulator first, and the line object must outlive each as511_line taken from it.
 */
#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t now_ms() { return as511_steady_now_ms(nullptr); }

}  // namespace

pty_line::pty_line(const std::string& path)
{
    // O_NONBLOCK makes read and write return at once, so waiting is left to poll and the retry
    // loop; O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
        cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &t);
    }
}

pty_line::~pty_line()
{
    if (fd_ >= 0) close(fd_);
}

as511_line pty_line::line()
{
    as511_line l{};
    l.ctx = &fd_;
    l.write_bytes = [](void* c, const uint8_t* b, size_t n) {
        const int fd = *static_cast<int*>(c);
        size_t done = 0;
        // A non-blocking write may take part of the bytes or none. The limit on tries ends the
        // loop when the other side stops reading.
        for (int tries = 0; done < n && tries < 1000; ++tries) {
            const ssize_t w = write(fd, b + done, n - done);
            if (w > 0)
                done += size_t(w);
            else
                usleep(1000);
        }
        tcdrain(fd);
    };
    l.read_byte = [](void* c, int timeout_ms) {
        const int fd = *static_cast<int*>(c);
        const int64_t end = now_ms() + timeout_ms;
        // The remaining time is worked out anew after each wake-up, so a poll without a byte does
        // not extend the time-out. A time-out of 0 still polls once.
        for (int64_t left = timeout_ms; left >= 0; left = end - now_ms()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, int(left)) > 0) {
                uint8_t b = 0;
                if (read(fd, &b, 1) == 1) return int(b);
            }
            if (left == 0) break;
        }
        return -58;
    };
    l.flush_input = [](void* c) { tcflush(*static_cast<int*>(c), TCIFLUSH); };
    l.restart = [](void* c) { tcflush(*static_cast<int*>(c), TCIOFLUSH); };
    return l;
}

plc_emulator::plc_emulator(const std::vector<std::string>& args)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    std::vector<std::string> argv_s = {std::string(QX_BIN_DIR) + "/as511_plc"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    argv_s.push_back("--seconds");
    argv_s.push_back("120");
    // These pointers lead into the strings of argv_s, which must not change from here until execv.
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execv(argv[0], argv.data());
        // Reached only if execv failed; _exit skips the exit handlers the child inherited from the
        // test.
        _exit(127);
    }
    // With the parent's copy of the write end closed, read reports the end of the stream as soon
    // as the emulator is gone.
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
    std::string path, ready;
    if (read_line(&path, 5000) && read_line(&ready, 5000) && ready == "ready") slave_ = path;
}

plc_emulator::~plc_emulator()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
}

// One read may bring several lines; what follows the first newline stays in pending_ for the next
// call.
bool plc_emulator::read_line(std::string* line, int timeout_ms)
{
    const int64_t end = now_ms() + timeout_ms;
    for (int rounds = 0; rounds < 100000; ++rounds) {
        const size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            *line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        const int64_t left = end - now_ms();
        if (left <= 0 || out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) return false;
        char buf[256];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        pending_.append(buf, size_t(n));
    }
    return false;
}

// Returns fewer than n lines if one of them fails to come in time.
std::vector<std::string> plc_emulator::lines(int n, int timeout_ms)
{
    std::vector<std::string> got;
    std::string l;
    for (int i = 0; i < n && read_line(&l, timeout_ms); ++i) got.push_back(l);
    return got;
}
