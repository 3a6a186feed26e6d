/*
 * Runs qx_status as a child process on an rc-file written into the test's directory and speaks
 * HTTP to it over plain loopback sockets. The rc-file asks for port 0, so start() must read the
 * real port from the program's output before port() is of use to http_get() or http_raw(). stop()
 * reaps the child and resets the pid, so the destructor's own call then returns at once.
 */
#include "status_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "server_process.h"

http_reply http_raw(int port, const std::string& raw, int timeout_ms)
{
    http_reply r;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return r;
    // timeval wants whole seconds and the rest in microseconds: 2500 ms becomes 2 s and 500000 us.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return r;
    }
    size_t sent = 0;
    while (sent < raw.size()) {
        const ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        // A server may refuse a request before it has taken all of it, so a failed send only ends
        // the sending; the answer is still read below.
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string all;
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
        if (all.size() > (64u << 20)) break;
    }
    close(fd);
    const size_t split = all.find("\r\n\r\n");
    // Without a blank line split is npos: everything received counts as head and the body stays
    // empty.
    r.head = all.substr(0, split);
    r.body = split == std::string::npos ? "" : all.substr(split + 4);
    // Both prefixes are 9 characters long, so atoi starts at the status: "HTTP/1.1 404 Not Found"
    // gives 404. Anything else leaves code at 0.
    if (all.compare(0, 9, "HTTP/1.1 ") == 0 || all.compare(0, 9, "HTTP/1.0 ") == 0) r.code = std::atoi(all.c_str() + 9);
    return r;
}

http_reply http_get(int port, const std::string& path)
{
    return http_raw(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

status_process::status_process(const temp_dir& dir, const std::string& rc_body)
    : rc_(dir.write("status.rc", "LISTEN 127.0.0.1 0\n" + rc_body)), out_(dir.file("status.out"))
{
}

status_process::~status_process() { stop(); }

bool status_process::start()
{
    pid_ = start_program(std::string(QX_BIN_DIR) + "/qx_status", {rc_}, out_);
    if (pid_ <= 0) return false;
    const std::regex port_line("serving [0-9]+ servers on 127\\.0\\.0\\.1 port ([0-9]+)");
    return wait_until(
        [&] {
            std::smatch m;
            const std::string text = output();
            if (!std::regex_search(text, m, port_line)) return false;
            port_ = std::atoi(m[1].str().c_str());
            return true;
        },
        15000);
}

bool status_process::alive() const
{
    if (pid_ <= 0) return false;
    int st = 0;
    return waitpid(pid_, &st, WNOHANG) == 0;
}

int status_process::stop()
{
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int st = -1;
    const bool ended = wait_until([&] { return waitpid(pid_, &st, WNOHANG) == pid_; }, 15000);
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
    }
    pid_ = -1;
    // A child that had to be killed, or that died of a signal, has no exit status of its own and
    // gives -1.
    return ended && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string status_process::output() const { return read_file(out_); }

python_result run_python(const std::vector<std::string>& args, int timeout_ms)
{
    const run_result r = run_program("/usr/bin/python3", args, timeout_ms);
    return {r.exit_status, r.output};
}
