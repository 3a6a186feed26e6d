// A real qxtcp_server against real fetch/write PLC emulators on loopback:
// each emulator binds free ports of its own, so parallel runs never meet.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "end_to_end_test.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "server_process.h"
#include "temp_dir.h"

inline constexpr unsigned char no_km_byte = 255;
inline constexpr unsigned char no_km_bit = 15;

class plc_emulator {
public:
    // args: fault knobs and --s7; the address is 127.0.0.x.
    plc_emulator(const temp_dir& dir, std::string name, std::string address, std::vector<std::string> args = {});
    ~plc_emulator();
    plc_emulator(const plc_emulator&) = delete;
    plc_emulator& operator=(const plc_emulator&) = delete;

    bool start();
    void stop();
    int port() const { return port_; }
    const std::string& address() const { return address_; }
    std::string log() const;
    // Lines of the log that start with prefix.
    int count(const std::string& prefix) const;
    bool wait_count(const std::string& prefix, int n, int timeout_ms) const;

private:
    std::string dir_, name_, address_;
    std::vector<std::string> args_;
    emulator_process process_;
    int port_ = 0;
};

class tcp_server {
public:
    tcp_server(const temp_dir& dir, const std::string& rc_body);
    bool start(int timeout_ms = 15000);
    int stop() { return proc_->stop(); }
    const std::string& rc_file() const { return rc_; }
    server_process& process() { return *proc_; }
    shm_segment* segment() const { return proc_->segment(); }
    // Both connections of the PLC are at 100 (bounded wait).
    bool wait_connected(int cpu, int timeout_ms = 15000);

private:
    std::string rc_;
    std::unique_ptr<server_process> proc_;
};

// rc-file lines of one TCP native PLC block.
std::string plc_block(int cpu, const plc_emulator& plc, bool s7, const std::string& extra = "");

// The request header a log line "REQ ..." of the emulator shows.
std::string wire_request(bool fetch, int db, int start_field, int length_words);

// Server 0 attached to a qxtcp_server with one PLC (CPU 0) on an emulator.
class TcpTest : public EndToEndTest {
protected:
    void TearDown() override;
    shm_segment* segment() const override { return server ? server->segment() : nullptr; }
    // Starts emulator (with args), then the server with rc (plc_block of CPU 0 unless given).
    void start_link(std::vector<std::string> emulator_args, bool s7 = false, const std::string& block_extra = "",
                    const std::string& rc_extra = "");

    temp_dir dir;
    std::unique_ptr<plc_emulator> plc;
    std::unique_ptr<tcp_server> server;
};
