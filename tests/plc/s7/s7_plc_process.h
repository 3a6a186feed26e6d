// The emulated S7 PLC as a real process for tests: started on a free
// loopback port (or the one asked for), stopped on destruction.
#pragma once

#include <string>
#include <vector>

class s7_plc_process {
public:
    // args: the emulator's options besides --address and --port.
    explicit s7_plc_process(std::vector<std::string> args, std::string address = "127.0.0.1",
                            int port = 0);
    ~s7_plc_process();
    s7_plc_process(const s7_plc_process&) = delete;
    s7_plc_process& operator=(const s7_plc_process&) = delete;

    // Starts it and waits (bounded) for "ready <port>".
    bool start(int timeout_ms = 5000);
    int port() const { return port_; }
    // The DB's bytes as the emulator holds them now; empty when missing.
    std::vector<unsigned char> dump(int db, int timeout_ms = 5000);

private:
    bool read_line(std::string* line, int timeout_ms);

    std::vector<std::string> args_;
    std::string address_;
    int port_;
    int pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string buffered_;
};

// Path of the emulator program in the build tree.
std::string s7_plc_program();
