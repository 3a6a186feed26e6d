// A test's chain end to end: a server process on an rc-file of the test
// (usually with a PLC emulator behind it) and the client library attached
// to it as server 0, with the job blocks of its handles in view.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qx512_client.h"
#include "segment_layout.h"
#include "server_process.h"
#include "temp_dir.h"

// A server of the build tree on rc-file rc_name (written into dir with
// rc_text), its output into dir's out_name; not started yet.
std::unique_ptr<server_process> server_on_rc(const temp_dir& dir, const std::string& program,
                                             const std::string& rc_name, const std::string& rc_text,
                                             const std::string& out_name);

// Opens a job handle on server 0 (fails the test when it cannot).
unsigned char open_job_handle(int timeout_s);

// The job block of a handle of server 0 in seg, the test's own attachment
// to the server's segment, which outlives the library's. Without a segment
// (the server did not start) the test fails on a block of its own instead
// of crashing: the assertion that saw the failed start ended only a helper.
auftr_block& job_block_of(shm_segment* seg, unsigned char handle);

class EndToEndTest : public ::testing::Test {
protected:
    void TearDown() override { detach(); }

    // Starts the server (bounded) and attaches server 0 to its rc-file.
    void start_and_attach(server_process& server, const std::string& rc_file, int timeout_ms);
    // Attaches server 0 to the server of rc_file.
    void attach(const std::string& rc_file);
    void detach();

    unsigned char open_handle() { return open_job_handle(open_wait_s_); }
    auftr_block& block_of(unsigned char handle) { return job_block_of(segment(), handle); }
    // The segment of the server the test runs, null when there is none.
    virtual shm_segment* segment() const = 0;

    // How long open_handle waits for a free handle.
    int open_wait_s_ = 5;

private:
    bool attached_to_server_ = false;
};
