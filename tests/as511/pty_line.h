// The test driver's side of the emulator's pty: the slave in raw mode as
// an AS511 line, and the emulator process itself.
#pragma once

#include <string>
#include <vector>

#include "as511_line.h"

class pty_line {
public:
    explicit pty_line(const std::string& path);
    ~pty_line();
    pty_line(const pty_line&) = delete;
    pty_line& operator=(const pty_line&) = delete;
    bool is_open() const { return fd_ >= 0; }
    as511_line line();

private:
    int fd_ = -1;
};

class plc_emulator {
public:
    explicit plc_emulator(const std::vector<std::string>& args);
    ~plc_emulator();
    plc_emulator(const plc_emulator&) = delete;
    plc_emulator& operator=(const plc_emulator&) = delete;
    // The slave's path once the emulator said "ready", else empty.
    const std::string& slave() const { return slave_; }
    // The emulator's next n output lines, each waited for up to timeout_ms.
    std::vector<std::string> lines(int n, int timeout_ms);

private:
    bool read_line(std::string* line, int timeout_ms);
    int pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::string slave_;
};
