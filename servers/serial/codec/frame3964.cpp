/*
 * Frames a telegram for sending and takes a received block apart, with the same DLE doubling and
 * XOR check both ways. frame_build sizes the block before its first write, while frame_receiver
 * carries its state from one character to the next.
 */
#include "frame3964.h"

int frame_stuffed_length(const uint8_t* telegram, int n)
{
    // Room for the BCC is counted even when frame_build is told to leave it out.
    int len = n + 3;
    for (int k = 0; k < n; ++k) len += telegram[k] == ch_dle ? 1 : 0;
    return len;
}

uint8_t frame_bcc(const uint8_t* telegram, int n)
{
    // Starts with the closing DLE ETX, 0x13; the telegram 41 10 gives 0x13 ^ 0x41 = 0x52.
    uint8_t bcc = ch_dle ^ ch_etx;
    for (int k = 0; k < n; ++k) bcc = static_cast<uint8_t>(bcc ^ (telegram[k] == ch_dle ? 0 : telegram[k]));
    return bcc;
}

int frame_build(const uint8_t* telegram, int n, bool bcc, uint8_t* out, int cap)
{
    if (n < 0) return -1;
    const int stuffed = frame_stuffed_length(telegram, n);
    if (stuffed > frame_max || stuffed > cap) return -1;
    int len = 0;
    for (int k = 0; k < n; ++k) {
        out[len++] = telegram[k];
        if (telegram[k] == ch_dle) out[len++] = ch_dle;
    }
    out[len++] = ch_dle;
    out[len++] = ch_etx;
    if (bcc) out[len++] = frame_bcc(telegram, n);
    return len;
}

frame_step frame_receiver::take(uint8_t c)
{
    // Done before any return, so that DLEs and ETX count too and an undamaged block ends with the
    // sender's frame_bcc.
    check = static_cast<uint8_t>(check ^ c);
    if (after_dle) {
        after_dle = false;
        if (c == ch_etx) return frame_step::ended;
        if (c != ch_dle) return frame_step::more;  // DLE and anything else: both dropped
    } else if (c == ch_dle) {
        after_dle = true;
        return frame_step::more;
    }
    if (len >= cap) return frame_step::overflow;
    buf[len++] = c;
    return frame_step::more;
}
