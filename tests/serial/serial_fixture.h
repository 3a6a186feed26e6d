// qx512_server against the RK 512 PLC emulator on a pseudo-terminal,
// attached through the client library as server 0.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "end_to_end_test.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "server_process.h"
#include "temp_dir.h"

// The emulator as a process of its own; its telegram log is the test's view of the wire.
class plc_emulator {
public:
    // Stopped at the latest with its object.
    plc_emulator(const temp_dir& dir, std::vector<std::string> args);
    // Starts it and waits (bounded) for its port to appear.
    bool start();
    void stop();
    const std::string& port() const { return port_; }
    // Log lines that begin with tag, tag and blank taken off.
    std::vector<std::string> lines(const std::string& tag) const;
    // Waits (bounded) until the log holds n lines of tag.
    bool wait_lines(const std::string& tag, size_t n, int timeout_ms = 10000) const;

private:
    std::vector<std::string> args_;
    std::string port_;
    std::string log_;
    emulator_process process_;
};

// Bytes of a log line "00 0A ..." as numbers.
std::vector<int> hex_bytes(const std::string& line);
std::string hex_text(const std::vector<uint8_t>& bytes);

class SerialTest : public EndToEndTest {
protected:
    SerialTest() { open_wait_s_ = 20; }
    void TearDown() override;
    shm_segment* segment() const override { return server_ ? server_->segment() : nullptr; }
    // Starts emulator and server (extra rc lines after the port's), attaches server 0.
    void start(const std::vector<std::string>& plc_args = {}, const std::string& extra_rc = "");
    // Writes a job into the handle's block as a client would, bypassing the
    // library's own checks, and waits for its end; returns retval.
    int raw_job(unsigned char handle, uint8_t command, int db, int start, int count, uint8_t rcpu = 0);
    std::string server_output() const { return server_ ? server_->output() : std::string(); }

    temp_dir dir_;
    std::unique_ptr<plc_emulator> plc_;
    std::unique_ptr<server_process> server_;
    std::string rc_;
};
