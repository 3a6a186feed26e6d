// The PLC's end of the 3964R procedure on the master side of a pseudo-terminal.
#pragma once

#include <cstdint>
#include <vector>

namespace rk512_emulator {

class plc_line {
public:
    plc_line(int fd, bool bcc) : fd_(fd), bcc_(bcc) {}
    // A byte within timeout_ms, or -1.
    int read_byte(int timeout_ms);
    void put(uint8_t c) { write_bytes(&c, 1); }
    void write_bytes(const uint8_t* b, int n);

    // After DLE answered the server's STX: the telegram and its bytes as
    // they came on the wire (DLE ETX and BCC included). true when the block
    // ended and its check character was right.
    bool receive_block(std::vector<uint8_t>* telegram, std::vector<uint8_t>* wire);

    struct send_faults {
        bool wrong_bcc = false;
        bool cut_short = false;
    };
    enum class sent { acknowledged, failed, yielded };
    // One send attempt of telegram t: STX, DLE awaited, block, DLE awaited.
    // An STX of the server meanwhile wins (this side has the lower priority).
    sent send_telegram(const std::vector<uint8_t>& t, send_faults f);

private:
    int fd_;
    bool bcc_;
    // Bytes read ahead, handed out one by one.
    uint8_t ahead_[512];
    int ahead_len_ = 0;
    int ahead_pos_ = 0;
};

}  // namespace rk512_emulator
