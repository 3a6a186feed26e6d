// A program running in a detached tmux session on a private socket: keys
// go in with send-keys, the screen comes out with capture-pane. The
// session and its server are killed when the object goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

class tmux_pane {
public:
    // Path of tmux, empty when it is not installed.
    static std::string tmux_path();

    tmux_pane(int cols, int rows, const std::string& command, const std::string& cwd);
    ~tmux_pane();
    tmux_pane(const tmux_pane&) = delete;
    tmux_pane& operator=(const tmux_pane&) = delete;

    bool started() const { return started_; }
    // Named keys (tmux names such as "F6", "Enter", "Down"), each sent on
    // its own, with a pause after each so no two arrive as one burst.
    void keys(const std::vector<std::string>& names);
    // Several named keys in one write: they reach the program as a burst.
    void burst(const std::vector<std::string>& names);
    // Literal characters, one at a time.
    void type(const std::string& text);
    std::string screen() const;
    // Polls the screen (bounded) until it contains text.
    bool wait_for(const std::string& text, int timeout_ms = 10000) const;
    bool wait_gone(const std::string& text, int timeout_ms = 10000) const;
    // Polls (bounded) until text stands at row, col of the screen; columns
    // count characters, so multi-byte frame characters do not shift them.
    bool wait_at(int row, int col, const std::string& text, int timeout_ms = 5000) const;
    // What stands at row, col in the width of len characters.
    std::string text_at(int row, int col, int len) const;
    // Waits (bounded) until the program has ended; its exit status or -1.
    int wait_exit(int timeout_ms) const;

private:
    std::string run(const std::vector<std::string>& args) const;
    int run_status(const std::vector<std::string>& args) const;
    bool poll(const std::function<bool()>& cond, int timeout_ms) const;

    std::string socket_;
    bool started_ = false;
};
