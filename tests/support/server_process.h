// A real server process for tests: started with its own rc-file and key
// file, watched through its segment, and always cleaned up (process,
// segment, lock file), also when the test fails.
#pragma once

#include <string>
#include <vector>

#include "segment_layout.h"

struct run_result {
    int exit_status;     // exit code, or 128+signal, or -1 on time-out
    std::string output;  // stdout and stderr together
};

// Runs a program to its end (bounded by timeout_ms) and collects its output.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       int timeout_ms = 20000, const std::string& cwd = "");

class server_process {
public:
    // key_file: the SHMNAME file of the rc-file (the segment key comes from it).
    server_process(std::string program, std::vector<std::string> args, std::string key_file,
                   std::string output_file);
    ~server_process();
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    // Starts the process and waits (bounded) until server_pid is set in the segment.
    bool start(int timeout_ms = 10000);
    shm_segment* segment() const { return seg_; }
    int pid() const { return pid_; }
    // Sends SIGINT and waits for the end; returns the exit status or -1.
    int stop(int timeout_ms = 15000);
    // Waits for the process to end by itself; returns exit status or -1.
    int wait_exit(int timeout_ms);
    std::string output() const;
    std::string lock_file() const;

private:
    void detach();
    void cleanup();

    std::string program_;
    std::vector<std::string> args_;
    std::string key_file_;
    std::string output_file_;
    int pid_ = -1;
    int exit_status_ = -1;
    shm_segment* seg_ = nullptr;
};

// Lock-file path the servers derive from a key file.
std::string lock_path_for(const std::string& key_file);
// Attaches the segment of key_file without creating it; null when absent.
shm_segment* attach_segment(const std::string& key_file);
bool segment_exists(const std::string& key_file);
// Polls cond every 5 ms for at most timeout_ms.
template <class F>
bool wait_until(F cond, int timeout_ms);

#include <unistd.h>
template <class F>
bool wait_until(F cond, int timeout_ms)
{
    for (int waited = 0; waited <= timeout_ms; waited += 5) {
        if (cond()) return true;
        usleep(5000);
    }
    return cond();
}
