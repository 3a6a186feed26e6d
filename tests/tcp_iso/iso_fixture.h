// qxtcp_server on an RFC 1006 or S7-COM link to our PLC emulator on port
// 102 of the namespace's loopback, and the client library attached to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "end_to_end_test.h"
#include "netns.h"
#include "qx512_client.h"
#include "qx7_client.h"
#include "s7_plc_process.h"
#include "tcp_fixture.h"
#include "temp_dir.h"

// The emulator's start pattern of DB db.
std::vector<unsigned char> plc_pattern(int db, size_t size);

class IsoTest : public EndToEndTest {
protected:
    void SetUp() override { SKIP_WITHOUT_NETNS(); }
    void TearDown() override;
    shm_segment* segment() const override { return server ? server->segment() : nullptr; }
    // Server and emulator stopped, ready for another start_link.
    void stop_link();
    // Emulator with DB 10 of 2000 and DB 20 of 65534 bytes plus args, then
    // the server with CPU 0 on an S7-COM or RFC1006 link.
    void start_link(bool s7, std::vector<std::string> args = {});
    // The emulator stopped and started again with the same arguments.
    void restart_plc();
    // Trace lines of the emulator that contain text.
    int traced(const std::string& text) const;
    bool wait_traced(const std::string& text, int n, int timeout_ms) const;
    std::string trace() const;
    std::string trace_file() const;

    temp_dir dir;
    std::unique_ptr<s7_plc_process> plc;
    std::unique_ptr<tcp_server> server;
    std::vector<std::string> plc_args;
    int runs = 0;  // each start traces into a file of its own
};
