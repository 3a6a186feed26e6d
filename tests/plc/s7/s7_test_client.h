// A small blocking client of the PLC side, built on our codecs: CR and CC,
// S7 setup, read var and write var, fetch/write messages in DT TPDUs. Every
// receive is bounded by a time-out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rfc1006_connect.h"
#include "rfc1006_dt.h"
#include "s7_pdu.h"

class s7_test_client {
public:
    using bytes_t = std::vector<uint8_t>;

    s7_test_client(const std::string& address, int port, int timeout_ms = 3000);
    ~s7_test_client();
    s7_test_client(const s7_test_client&) = delete;
    s7_test_client& operator=(const s7_test_client&) = delete;
    bool connected() const { return connected_; }

    bool send_all(const uint8_t* p, size_t n);
    bool send_all(const bytes_t& b) { return send_all(b.data(), b.size()); }
    // Up to n bytes; 0 on time-out or end of stream.
    size_t recv_some(uint8_t* p, size_t n);
    // One whole TPKT; empty on time-out or end of stream; the 4 bytes alone
    // when they are no TPKT.
    bytes_t recv_tpkt();
    // One message of DT TPDUs, read only as far as the gatherer wants.
    rfc1006_outcome recv_message(rfc1006_gather& g);
    // Sends msg in DTs of tpdu_size.
    bool send_in_dts(const bytes_t& msg, size_t tpdu_size);

    // CR with the TSAPs; the CC check's outcome (text TSAPs: the
    // destination reference is tested too).
    rfc1006_outcome open(const bytes_t& local, const bytes_t& remote, rfc1006_tpdu_size* tpdu,
                         bool text_tsaps);
    s7_outcome setup(uint16_t asked, uint16_t* granted);
    s7_outcome read(uint16_t db, uint32_t addr, uint16_t count, bytes_t* data);
    s7_outcome write(uint16_t db, uint32_t addr, const bytes_t& data);

private:
    bool recv_exact(uint8_t* p, size_t n);

    int fd_ = -1;
    int timeout_ms_;
    bool connected_ = false;
};
