/*
 * Runs a program in a detached tmux session and reads its screen by calling the tmux command. The
 * constructor picks a socket name and a config file of its own, and tmux() adds both to each later
 * call, so objects do not touch each other's servers. lines() turns a capture into a fixed grid;
 * text(), wait_for() and wait_at() build on it, each with a fresh capture. Only the first call,
 * which creates the session, sets started_.
 */
#include "tmux_screen.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <utility>

#include "server_process.h"

std::string tmux_path()
{
    // Returns the first path that exists and may be executed, in this order.
    for (const char* p : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

tmux_screen::tmux_screen(const std::string& command, const std::string& dir)
{
    static std::atomic<int> counter{0};
    // The pid separates test processes running at the same time, the counter separates objects
    // within one process.
    socket_ = "qxmon_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    conf_ = dir + "/" + socket_ + ".conf";
    // Without "status off" tmux would take one of the 24 rows for its status line. The temporary
    // stream is closed at the end of the statement, so the file is complete before tmux reads it.
    std::ofstream(conf_) << "set -g status off\nset -g escape-time 10\n";
    // The semicolon makes the echo run whatever the status is. The sleep keeps the shell alive,
    // because tmux closes the window when its command ends and the screen would be gone.
    std::string line = "cd '" + dir + "' && " + command + "; echo EXIT=$?; sleep 60";
    run_result r = run_program(tmux_path(), {"-L", socket_, "-f", conf_, "new-session", "-d", "-x",
                                             "80", "-y", "24", line},
                               10000);
    // Tells only that tmux created the session, not that the command in it succeeded.
    started_ = r.exit_status == 0;
}

tmux_screen::~tmux_screen()
{
    tmux({"kill-server"});
    unlink(conf_.c_str());
}

std::string tmux_screen::tmux(const std::vector<std::string>& args) const
{
    std::vector<std::string> all = {"-L", socket_, "-f", conf_};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(tmux_path(), all, 10000).output;
}

std::vector<std::string> tmux_screen::lines() const
{
    std::string out = tmux({"capture-pane", "-p"});
    std::vector<std::string> rows;
    size_t pos = 0;
    while (rows.size() < 24) {
        size_t nl = out.find('\n', pos);
        // substr throws when pos is past the end, so rows missing from the capture are taken as
        // empty and then padded.
        std::string row = pos < out.size() ? out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos) : "";
        row.resize(80, ' ');
        rows.push_back(row);
        if (nl == std::string::npos) pos = out.size();
        else pos = nl + 1;
    }
    return rows;
}

std::string tmux_screen::text() const
{
    std::string all;
    for (auto& r : lines()) all += r + "\n";
    return all;
}

bool tmux_screen::wait_for(const std::string& text, int timeout_ms) const
{
    // Counts only the sleeps, so the real wait is longer by the time of the captures. Even a
    // timeout of 0 gives one check.
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        if (this->text().find(text) != std::string::npos) return true;
        usleep(20000);
    }
    return false;
}

bool tmux_screen::wait_at(int row, int col, const std::string& text, int timeout_ms) const
{
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        auto rows = lines();
        // row must be 0 to 23 and col at most 80. Text that would run past column 80 cannot match,
        // since compare stops at the end of the row.
        if (rows[row].compare(col, text.size(), text) == 0) return true;
        usleep(20000);
    }
    return false;
}

void tmux_screen::send(const std::vector<std::string>& keys) const
{
    std::vector<std::string> args = {"send-keys", "-t", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
}

std::pair<int, int> tmux_screen::cursor() const
{
    std::string out = tmux({"display-message", "-p", "#{cursor_y} #{cursor_x}"});
    // Both values stay -1 when tmux returns nothing that can be parsed.
    int y = -1, x = -1;
    sscanf(out.c_str(), "%d %d", &y, &x);
    return {y, x};
}

std::string tmux_screen::styled_row(int row) const
{
    std::string r = std::to_string(row);
    return tmux({"capture-pane", "-p", "-e", "-S", r, "-E", r});
}
