// A real qx_status on a free loopback port, and a small HTTP client that
// talks to it (one request per connection, bounded waits).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_dir.h"

struct http_reply {
    int code = 0;  // 0: no answer
    std::string head;
    std::string body;
};

// Sends raw to 127.0.0.1:port and reads until the peer closes (at most timeout_ms).
http_reply http_raw(int port, const std::string& raw, int timeout_ms = 10000);
http_reply http_get(int port, const std::string& path);

class status_process {
public:
    // rc_body: lines after "LISTEN 127.0.0.1 0".
    status_process(const temp_dir& dir, const std::string& rc_body);
    ~status_process();
    status_process(const status_process&) = delete;
    status_process& operator=(const status_process&) = delete;
    // Starts and waits (bounded) for the port it prints.
    bool start();
    bool alive() const;
    int stop();
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string output() const;
    const std::string& rc_file() const { return rc_; }

private:
    std::string rc_, out_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Runs python3 with args; exit status and output.
struct python_result {
    int status;
    std::string output;
};
python_result run_python(const std::vector<std::string>& args, int timeout_ms);
