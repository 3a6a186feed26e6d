#include "plc_line.h"

#include <poll.h>
#include <unistd.h>

#include "frame3964.h"

namespace rk512_emulator {

namespace {
constexpr int char_wait_ms = 500;
constexpr int ack_wait_ms = 2500;
}  // namespace

int plc_line::read_byte(int timeout_ms)
{
    if (ahead_pos_ < ahead_len_) return ahead_[ahead_pos_++];
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || (p.revents & POLLIN) == 0) {
        // No slave side open at the moment: wait instead of spinning.
        if (p.revents & (POLLHUP | POLLERR)) usleep(static_cast<useconds_t>(timeout_ms) * 1000);
        return -1;
    }
    const ssize_t n = read(fd_, ahead_, sizeof ahead_);
    if (n <= 0) return -1;
    ahead_len_ = static_cast<int>(n);
    ahead_pos_ = 1;
    return ahead_[0];
}

void plc_line::write_bytes(const uint8_t* b, int n)
{
    int done = 0;
    for (int tries = 0; done < n && tries < 1000; ++tries) {
        ssize_t w = write(fd_, b + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += static_cast<int>(w);
        } else {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 5);
        }
    }
}

bool plc_line::receive_block(std::vector<uint8_t>* telegram, std::vector<uint8_t>* wire)
{
    uint8_t buf[4096];
    frame_receiver rx(buf, sizeof buf);
    for (;;) {
        int c = read_byte(char_wait_ms);
        if (c < 0) {
            put(ch_nak);
            return false;
        }
        wire->push_back(static_cast<uint8_t>(c));
        frame_step s = rx.take(static_cast<uint8_t>(c));
        if (s == frame_step::overflow) return false;
        if (s == frame_step::ended) break;
    }
    telegram->assign(buf, buf + rx.len);
    if (!bcc_) return true;
    int c = read_byte(char_wait_ms);
    if (c < 0) return false;
    wire->push_back(static_cast<uint8_t>(c));
    return c == rx.check;
}

plc_line::sent plc_line::send_telegram(const std::vector<uint8_t>& t, send_faults f)
{
    std::vector<uint8_t> block(t.size() * 2 + 3);
    int n = 0;
    for (uint8_t b : t) {
        block[n++] = b;
        if (b == ch_dle) block[n++] = ch_dle;
    }
    block[n++] = ch_dle;
    block[n++] = ch_etx;
    if (bcc_) block[n++] = static_cast<uint8_t>(frame_bcc(t.data(), static_cast<int>(t.size())) ^ (f.wrong_bcc ? 0x5A : 0));
    // The block goes out with its STX rather than after the server's DLE:
    // the server waits only its ZVZ for each character, and a late wake-up
    // of this emulator must not be taken for a PLC fault. The DLE is still
    // awaited, and an STX of the server still wins.
    std::vector<uint8_t> out = {ch_stx};
    out.insert(out.end(), block.begin(), block.begin() + (f.cut_short ? n / 2 : n));
    write_bytes(out.data(), static_cast<int>(out.size()));
    int c = -1;
    for (int k = 0; k < 64 && c != ch_dle; ++k) {
        c = read_byte(ack_wait_ms);
        if (c < 0) return sent::failed;
        if (c == ch_stx) return sent::yielded;
    }
    if (c != ch_dle) return sent::failed;
    if (f.cut_short) {
        // Wait for the server to give up on the block.
        for (int k = 0; k < 64 && c != ch_nak; ++k)
            if ((c = read_byte(ack_wait_ms)) < 0) break;
        return sent::failed;
    }
    return read_byte(ack_wait_ms) == ch_dle ? sent::acknowledged : sent::failed;
}

}  // namespace rk512_emulator
