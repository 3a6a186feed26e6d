// qxcli runs for the tests: the real program, with its exit status and its
// output (stdout and stderr together), against a qxx_sim of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server_process.h"
#include "temp_dir.h"

std::string qxcli_path();

// Runs qxcli with args (bounded); stdin_text, when given, is its input.
run_result qxcli(const std::vector<std::string>& args, const std::string& stdin_text = "");

// The same with standard error apart: output is standard output alone.
run_result qxcli_apart(const std::vector<std::string>& args, std::string& stderr_text,
                       const std::string& stdin_text = "");

// A simulator on its own rc-file (SHMNAME RC plus extra lines).
class qxcli_sim {
public:
    explicit qxcli_sim(const std::string& extra_rc = "");
    bool start() { return proc_->start(); }
    const std::string& rc() const { return rc_; }
    server_process& process() { return *proc_; }
    // True when every job block is free again (qxcli closed its handle).
    bool all_blocks_free() const;

private:
    temp_dir dir_;
    std::string rc_;
    std::unique_ptr<server_process> proc_;
};

// The simulator's default blocks and DB 266 of CPU 1 (its DX 10).
class QxcliTest : public ::testing::Test {
protected:
    QxcliTest() : sim_("SIMBLOCK\nGENDB CPU 1 DB 266 SIZE 16\nEND\n") {}
    void SetUp() override { ASSERT_TRUE(sim_.start()) << sim_.process().output(); }
    qxcli_sim sim_;
};

// A qxcli started in the background, its output in a file.
class qxcli_running {
public:
    explicit qxcli_running(const std::vector<std::string>& args);
    ~qxcli_running();
    int pid() const { return pid_; }
    std::string output() const;
    // Waits (bounded) for the end; the exit status or -1.
    int wait(int timeout_ms);

private:
    temp_dir dir_;
    int pid_ = -1;
    int status_ = -1;
};
