// qx511_server against the AS511 PLC emulator on a pseudo-terminal,
// attached through the client library as server 0.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "end_to_end_test.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "server_process.h"
#include "temp_dir.h"

// The emulator as a process of its own; its request log is the test's view of the wire.
class as511_emulator {
public:
    // Stopped at the latest with its object.
    as511_emulator(const temp_dir& dir, std::vector<std::string> args);
    // Starts it and waits (bounded) for its slave's path and "ready".
    bool start();
    void stop();
    const std::string& port() const { return port_; }
    std::string output() const;
    // The request lines so far ("04 0000200a 00002013", ...), "request " taken off.
    std::vector<std::string> requests() const;
    // Waits (bounded) until it sits in its poll for the next byte: it logs a
    // request only after answering it, so a job can end before its last line.
    bool wait_idle(int timeout_ms = 10000) const;

private:
    std::vector<std::string> args_;
    emulator_process process_;
    std::string port_;
};

class As511Test : public EndToEndTest {
protected:
    As511Test() { open_wait_s_ = 20; }
    void TearDown() override;
    shm_segment* segment() const override { return server_ ? server_->segment() : nullptr; }
    // Starts emulator and server (extra rc lines after the port's), attaches
    // server 0. The emulator logs its requests.
    void start(const std::vector<std::string>& plc_args, const std::string& extra_rc = "");
    // Requests logged after the first `from` ones, once the emulator has
    // logged all it answered.
    std::vector<std::string> requests_since(size_t from) const;
    void stop_server();

    // The rc-file names the emulator's slave through a link of the test's
    // own, so that a test can take the device away for good (a pty number
    // freed is soon another test's).
    bool port_by_link_ = false;
    temp_dir dir_;
    std::unique_ptr<as511_emulator> plc_;
    std::unique_ptr<server_process> server_;
    std::string rc_;
    termios before_{};  // the pty's settings before the server opened it
};

inline constexpr unsigned char no_km = 255;
inline constexpr unsigned char no_km_bit = 15;
// The emulator's data: byte i of block n is (n + i) & 0xFF.
inline uint8_t plc_pattern(int block, int i) { return static_cast<uint8_t>((block + i) & 0xFF); }
