// A program running in a private tmux server at 80 x 24, read back through
// capture-pane. The tmux server and everything in it end with the object.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Path of tmux, or empty when it is not installed.
std::string tmux_path();

class tmux_screen {
public:
    // Runs command (a shell command line) in dir. After it ends the shell
    // prints "EXIT=<status>" and stays a while, so the result can be read.
    tmux_screen(const std::string& command, const std::string& dir);
    ~tmux_screen();
    tmux_screen(const tmux_screen&) = delete;
    tmux_screen& operator=(const tmux_screen&) = delete;

    bool started() const { return started_; }
    std::vector<std::string> lines() const;  // 24 rows, padded to 80 columns
    std::string text() const;                // all rows joined by '\n'
    // Bounded poll (every 20 ms) until the screen contains text.
    bool wait_for(const std::string& text, int timeout_ms = 5000) const;
    // Bounded poll until row `row` at column `col` reads text.
    bool wait_at(int row, int col, const std::string& text, int timeout_ms = 5000) const;
    // tmux send-keys arguments, e.g. {"+"} or {"-l", "abc"} or {"Enter"}.
    void send(const std::vector<std::string>& keys) const;
    // Row, column of the terminal cursor.
    std::pair<int, int> cursor() const;
    // Capture with escape sequences for attributes.
    std::string styled_row(int row) const;

private:
    std::string tmux(const std::vector<std::string>& args) const;
    std::string socket_;
    std::string conf_;
    bool started_ = false;
};
