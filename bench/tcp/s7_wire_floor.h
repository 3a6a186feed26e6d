// The wire's floor for S7-COM links: the PDUs the server sends (CR, setup
// communication, then read var / write var of one item per PDU, split at the
// granted PDU size) straight over one socket to the same S7 server, one job
// at a time, no segment and no server in between.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class s7_wire_floor {
public:
    ~s7_wire_floor();
    // CR/CC with the two TSAP bytes, then setup communication asking for
    // pdu_wanted (shrunk to the confirmed TPDU, as the server does).
    bool connect_to(const std::string& address, int port, const uint8_t (&local_tsap)[2],
                    const uint8_t (&remote_tsap)[2], uint16_t pdu_wanted = 480);
    uint16_t pdu_size() const { return pdu_size_; }
    // One job of count bytes of DB db from byte start; false on any fault.
    bool read(uint16_t db, uint32_t start, uint32_t count, uint8_t* into);
    bool write(uint16_t db, uint32_t start, uint32_t count, const uint8_t* from);

private:
    bool send_all(size_t len);
    // One whole TPKT into in_; its length, 0 on a fault.
    size_t receive_tpkt();
    int fd_ = -1;
    uint16_t pdu_ref_ = 2;  // the server's fixed reference
    uint16_t pdu_size_ = 0;
    uint32_t tpdu_size_ = 0;
    std::vector<uint8_t> out_, in_;
};
