// A real qxx_sim for client tests: its own rc-file (SHMNAME RC, so the
// rc-file is the key file) in a private directory, attached as server 0.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "end_to_end_test.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "server_process.h"
#include "temp_dir.h"

inline constexpr unsigned char no_km_byte = 255;
inline constexpr unsigned char no_km_bit = 15;

class sim_server {
public:
    // extra_rc: more rc-file lines after SHMNAME RC.
    explicit sim_server(const std::string& extra_rc = "");
    bool start();
    int stop() { return proc_->stop(); }
    const std::string& rc_file() const { return rc_; }
    server_process& process() { return *proc_; }
    shm_segment* segment() const { return proc_->segment(); }
    const temp_dir& dir() const { return dir_; }

private:
    temp_dir dir_;
    std::string rc_;
    std::unique_ptr<server_process> proc_;
};

// Server 0 attached to a fresh simulator; detached and stopped afterwards.
class ClientTest : public EndToEndTest {
protected:
    explicit ClientTest(const std::string& extra_rc = "") : sim_(extra_rc) {}
    void SetUp() override;
    void TearDown() override;
    shm_segment* segment() const override { return sim_.segment(); }

    sim_server sim_;
};

// Keeps a server process stopped (SIGSTOP) until resumed or destroyed.
class paused_server {
public:
    explicit paused_server(int pid);
    ~paused_server() { resume(); }
    void resume();

private:
    int pid_;
};

// What the function printed on stdout.
std::string capture_stdout(const std::function<void()>& fn);

// Runs fn in a child process and returns its result (0..255 as the exit
// status carries it, negative codes come back negative); -1000 when the
// child did not end within timeout_ms.
int in_child(const std::function<int()>& fn, int timeout_ms, pid_t* child_out = nullptr);
int wait_child(pid_t pid, int timeout_ms);
