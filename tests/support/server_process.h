// A real server process for tests: started with its own rc-file and key
// file, watched through its segment, and always cleaned up (process,
// segment, lock file), also when the test fails.
#pragma once

#include <sys/types.h>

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

// Where the server's standard output goes: the output file (with standard
// error); nowhere (descriptor 1 closed before exec, or 0, 1 and 2); or a
// pipe whose reader has already gone.
enum class server_stdout { to_file, closed, all_closed, broken_pipe };

// Holds back the servers launched through it until open(): they then all
// start at the same moment.
class start_gate {
public:
    start_gate();
    ~start_gate();
    start_gate(const start_gate&) = delete;
    start_gate& operator=(const start_gate&) = delete;
    void open();
    int read_fd() const { return fds_[0]; }
    int write_fd() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

class server_process {
public:
    // key_file: the SHMNAME file of the rc-file (the segment key comes from it).
    server_process(std::string program, std::vector<std::string> args, std::string key_file,
                   std::string output_file);
    ~server_process();
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    void set_stdout(server_stdout how) { stdout_ = how; }
    // Makes sure the key names no segment yet (a foreign one is never
    // touched: the key file is renewed to get another key), starts the
    // process and waits (bounded) until server_pid is set in its segment.
    bool start(int timeout_ms = 10000);
    // The key check and the start, without waiting for the server; with a
    // gate the program is run once the gate opens.
    bool launch(const start_gate* gate = nullptr);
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
    server_stdout stdout_ = server_stdout::to_file;
    int pid_ = -1;
    int exit_status_ = -1;
    shm_segment* seg_ = nullptr;
};

// Starts program with args in the background, standard output and error
// into out_file, standard input from /dev/null; the pid, or -1.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& out_file);
// Sends sig, waits at most timeout_ms for the end, then SIGKILL; pid -1 is ignored.
void end_program(pid_t pid, int sig, int timeout_ms);

// Lock-file path the servers derive from a key file.
std::string lock_path_for(const std::string& key_file);
// Attaches the segment of key_file without creating it; null when absent.
shm_segment* attach_segment(const std::string& key_file);
bool segment_exists(const std::string& key_file);
// Pid of the process that created the segment of key_file, -1 when none.
int segment_creator(const std::string& key_file);
// Gives key_file a new inode (same path, content and mode), and so another
// key; the old inode stays alive beside it so that it is not handed out
// again. false when that fails.
bool renew_key_file(const std::string& key_file);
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
