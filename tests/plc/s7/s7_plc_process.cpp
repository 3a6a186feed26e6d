/*
 * Runs a program as a child process with pipes on its standard input and output, and talks to it
 * in lines of text. Starting it forks, connects the pipes and waits for a ready line; a dump sends
 * a command and parses the hex answer. Both take their lines from one buffer, so output that
 * arrives early is kept for the next reader. The emulator's class adds the command line and learns
 * the real port from the ready line, so its port is final only after a successful start.
 */
#include "s7_plc_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

std::string s7_plc_program() { return std::string(QX_BIN_DIR) + "/qx_s7_plc"; }

peer_process::peer_process(std::vector<std::string> argv) : argv_(std::move(argv)) {}

// Asks with SIGTERM and looks every 5 ms, up to 1000 times, whether the child has ended; after
// that SIGKILL and a blocking wait. Either way the child is reaped and leaves no zombie.
peer_process::~peer_process()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int waited = 0; waited < 5000 && !ended; waited += 5) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended)
                usleep(5000);
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (to_child_ >= 0)
        close(to_child_);
    if (from_child_ >= 0)
        close(from_child_);
}

bool peer_process::start(const std::string& ready_prefix, int timeout_ms)
{
    int in[2], out[2];
    if (argv_.empty() || pipe(in) < 0 || pipe(out) < 0)
        return false;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child must not keep the parent's ends: with its own copy of in[1] open it would
        // never see end of file on its standard input.
        close(in[1]);
        close(out[0]);
        std::vector<char*> argv;
        for (auto& a : argv_)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process; the parent then sees the pipe end and start returns false.
        _exit(127);
    }
    close(in[0]);
    // Without this the parent would hold a write end itself, and reading would not report the end
    // of the stream when the child dies.
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    // Tested only after the pipe ends are stored, so the destructor closes them after a failed
    // fork too.
    if (pid_ < 0)
        return false;
    // Other output may come before the ready line; up to 100 lines are read, each with its own
    // time-out.
    for (int lines = 0; lines < 100; ++lines) {
        if (!read_line(&ready_line_, timeout_ms))
            return false;
        if (ready_line_.rfind(ready_prefix, 0) == 0)
            return true;
    }
    return false;
}

bool peer_process::read_line(std::string* line, int timeout_ms)
{
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        const size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            *line = buffered_.substr(0, nl);
            // One read may bring several lines; the rest stays for the next call.
            buffered_.erase(0, nl + 1);
            return true;
        }
        pollfd p{from_child_, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char buf[65536];
            const ssize_t n = read(from_child_, buf, sizeof buf);
            if (n <= 0)
                return false;
            buffered_.append(buf, static_cast<size_t>(n));
        }
    }
    return false;
}

std::vector<unsigned char> peer_process::dump(int db, int timeout_ms)
{
    const std::string cmd = "dump " + std::to_string(db) + "\n";
    if (write(to_child_, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size()))
        return {};
    std::string line;
    const std::string prefix = "db " + std::to_string(db) + " ";
    if (!read_line(&line, timeout_ms) || line.rfind(prefix, 0) != 0 || line == prefix + "missing")
        return {};
    std::vector<unsigned char> bytes;
    // Two hex digits give one byte: "db 5 DEAD" gives DE and AD.
    for (size_t i = prefix.size(); i + 1 < line.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

namespace {

std::vector<std::string> plc_argv(const std::vector<std::string>& args, const std::string& address, int port)
{
    std::vector<std::string> argv = {s7_plc_program(), "--address", address, "--port", std::to_string(port)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

s7_plc_process::s7_plc_process(const std::vector<std::string>& args, const std::string& address, int port)
    : peer_process(plc_argv(args, address, port)), port_(port)
{
}

bool s7_plc_process::start(int timeout_ms)
{
    if (!peer_process::start("ready ", timeout_ms))
        return false;
    // Skips the six characters of "ready ", which the base class has just matched: "ready 40001"
    // gives 40001. Text that is no number gives 0 and fails the start.
    port_ = std::atoi(ready_line().c_str() + 6);
    return port_ > 0;
}
