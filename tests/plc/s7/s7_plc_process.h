// A PLC peer as a real process for tests: our emulator qx_s7_plc, or the
// snap7 server script. Started with pipes on its standard input and
// output, stopped (SIGTERM, then SIGKILL) on destruction.
#pragma once

#include <string>
#include <vector>

class peer_process {
public:
    explicit peer_process(std::vector<std::string> argv);
    ~peer_process();
    peer_process(const peer_process&) = delete;
    peer_process& operator=(const peer_process&) = delete;

    // Starts it and waits (bounded) for a line that begins with ready_prefix.
    bool start(const std::string& ready_prefix, int timeout_ms = 10000);
    const std::string& ready_line() const { return ready_line_; }
    // The DB's bytes as the peer holds them now ("dump <db>" on its
    // standard input); empty when it lacks the DB.
    std::vector<unsigned char> dump(int db, int timeout_ms = 5000);

private:
    bool read_line(std::string* line, int timeout_ms);

    std::vector<std::string> argv_;
    std::string ready_line_;
    int pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string buffered_;
};

// Our emulator on a free loopback port (or the one given).
class s7_plc_process : public peer_process {
public:
    explicit s7_plc_process(const std::vector<std::string>& args, const std::string& address = "127.0.0.1",
                            int port = 0);
    bool start(int timeout_ms = 5000);
    int port() const { return port_; }

private:
    int port_;
};

// Path of the emulator program in the build tree.
std::string s7_plc_program();
