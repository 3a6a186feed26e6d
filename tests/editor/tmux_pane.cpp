/*
 * Drives a full-screen program from a test by starting one tmux client process for each action,
 * all bound to the object's own socket name. The key methods return after a fixed pause, whether
 * or not the program has reacted, so a test follows them with one of the waiting methods. Those
 * share one polling loop that asks tmux afresh on every turn, so no copy of the screen is kept
 * between calls.
 */
#include "tmux_pane.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "server_process.h"

namespace {

constexpr int key_gap_us = 150000;  // well above the editor's 40 ms key poll
constexpr int poll_gap_us = 50000;
// 1200 sleeps of 50 ms make at least 60 s, so a timeout_ms well beyond that ends on this count and
// not on the deadline.
constexpr int max_polls = 1200;

// Together with the process id this keeps sockets apart: the first two objects of process 4711 get
// qxed_4711_0 and qxed_4711_1.
int sessions = 0;

}  // namespace

std::string tmux_pane::tmux_path()
{
    for (const char* p : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

tmux_pane::tmux_pane(int cols, int rows, const std::string& command, const std::string& cwd)
    : socket_("qxed_" + std::to_string(getpid()) + "_" + std::to_string(sessions++))
{
    if (tmux_path().empty()) return;
    // remain-on-exit keeps the pane after the program ends, so its exit
    // status and last screen can still be read.
    run({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y",
         std::to_string(rows), "-c", cwd, command, ";", "set-option", "-t", "t", "remain-on-exit", "on"});
    // The output of new-session is dropped above, so a separate query decides whether there is a
    // session to work with.
    started_ = run_status({"has-session", "-t", "t"}) == 0;
}

tmux_pane::~tmux_pane()
{
    if (!tmux_path().empty()) run({"kill-server"});
}

std::string tmux_pane::run(const std::vector<std::string>& args) const
{
    std::vector<std::string> all = {"-L", socket_};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(tmux_path(), all, 10000).output;
}

int tmux_pane::run_status(const std::vector<std::string>& args) const
{
    std::vector<std::string> all = {"-L", socket_};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(tmux_path(), all, 10000).exit_status;
}

void tmux_pane::keys(const std::vector<std::string>& names)
{
    for (const auto& k : names) {
        run({"send-keys", "-t", "t", k});
        usleep(key_gap_us);
    }
}

void tmux_pane::burst(const std::vector<std::string>& names)
{
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), names.begin(), names.end());
    run(args);
    usleep(key_gap_us);
}

void tmux_pane::type(const std::string& text)
{
    for (char c : text) {
        run({"send-keys", "-t", "t", "-l", std::string(1, c)});
        usleep(key_gap_us);
    }
}

std::string tmux_pane::screen() const { return run({"capture-pane", "-p", "-t", "t"}); }

bool tmux_pane::poll(const std::function<bool()>& cond, int timeout_ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (int i = 0; i < max_polls; ++i) {
        if (cond()) return true;
        // Tested after cond, so even a timeout of 0 looks at least once.
        if (std::chrono::steady_clock::now() > deadline) break;
        usleep(poll_gap_us);
    }
    return cond();
}

bool tmux_pane::wait_for(const std::string& text, int timeout_ms) const
{
    return poll([&] { return screen().find(text) != std::string::npos; }, timeout_ms);
}

bool tmux_pane::wait_gone(const std::string& text, int timeout_ms) const
{
    return poll([&] { return screen().find(text) == std::string::npos; }, timeout_ms);
}

std::string tmux_pane::text_at(int row, int col, int len) const
{
    const std::string s = screen();
    size_t pos = 0;
    for (int r = 0; r < row && pos != std::string::npos; ++r) {
        pos = s.find('\n', pos);
        if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos) return "";
    // On a last line without a line break find gives npos, the largest size_t, and min turns that
    // into the end of the text.
    const size_t end = std::min(s.find('\n', pos), s.size());
    // Walks characters, not bytes: a UTF-8 continuation byte is no column.
    auto is_cont = [&](size_t i) { return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    // A frame character of three bytes at i gives i + 3, so it fills one column. Both loops below
    // stop at end, so a short line yields a shorter or empty string, never text of the next row.
    auto next = [&](size_t i) {
        ++i;
        while (i < end && is_cont(i)) ++i;
        return i;
    };
    size_t from = pos;
    for (int c = 0; c < col && from < end; ++c) from = next(from);
    size_t to = from;
    for (int c = 0; c < len && to < end; ++c) to = next(to);
    return s.substr(from, to - from);
}

bool tmux_pane::wait_at(int row, int col, const std::string& text, int timeout_ms) const
{
    return poll([&] { return text_at(row, col, static_cast<int>(text.size())) == text; }, timeout_ms);
}

int tmux_pane::wait_exit(int timeout_ms) const
{
    std::string state;
    bool dead = poll(
        [&] {
            state = run({"display-message", "-p", "-t", "t", "#{pane_dead} #{pane_dead_status}"});
            return state.rfind("1 ", 0) == 0;
        },
        timeout_ms);
    if (!dead) return -1;
    // With state "1 3" this skips the dead flag and the space and returns 3.
    return std::atoi(state.c_str() + 2);
}
