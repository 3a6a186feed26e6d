/*
 * Builds request telegrams through out_buffer, which doubles each DLE in the data and notes an
 * overflow instead of writing past the end, and checks answers by length and leading byte before
 * their fields are read. No state is kept between calls. finish must come last, as it closes the
 * telegram and turns an overflow into -1.
 */
#include "as511_telegrams.h"

#include "as511_chars.h"

namespace {

// Bounded appender; a telegram that does not fit is refused as a whole.
struct out_buffer {
    uint8_t* buf;
    size_t cap;
    size_t len = 0;
    bool overflow = false;

    void raw(uint8_t c)
    {
        // The bytes that did fit stay in buf, so after -1 its content is only part of a telegram.
        if (len >= cap) {
            overflow = true;
            return;
        }
        buf[len++] = c;
    }
    void data(uint8_t c)
    {
        raw(c);
        if (c == AS511_DLE) raw(c);
    }
    void u16(uint16_t v)
    {
        data(uint8_t(v >> 8));
        data(uint8_t(v & 0xFF));
    }
    void address(uint32_t a, bool addr32)
    {
        // Without addr32 the upper half is dropped: 0x00012345 goes out as 23 45, with addr32 as
        // 00 01 23 45.
        if (addr32) u16(uint16_t(a >> 16));
        u16(uint16_t(a & 0xFFFF));
    }
    int finish()
    {
        // Sent raw, because data would double this DLE and the end would read as a data byte.
        raw(AS511_DLE);
        raw(AS511_EOT);
        return overflow ? -1 : int(len);
    }
};

}  // namespace

int as511_build_connect(uint8_t* buf, size_t cap)
{
    if (cap < 1) return -1;
    buf[0] = AS511_STX;
    return 1;
}

int as511_build_function(uint8_t* buf, size_t cap, uint8_t function_code)
{
    if (cap < 1) return -1;
    buf[0] = function_code;
    return 1;
}

int as511_build_read_request(uint8_t* buf, size_t cap, uint32_t start, uint32_t stop, bool addr32)
{
    out_buffer o{buf, cap};
    o.address(start, addr32);
    o.address(stop, addr32);
    return o.finish();
}

int as511_build_write_request(uint8_t* buf, size_t cap, uint32_t start, const uint8_t* data,
                              size_t n, bool addr32)
{
    out_buffer o{buf, cap};
    o.address(start, addr32);
    // The end address is inclusive: 4 bytes from 0x100 on give 0x103.
    if (addr32) o.address(uint32_t(start + n - 1), true);
    for (size_t i = 0; i < n && !o.overflow; ++i) o.data(data[i]);
    return o.finish();
}

int as511_build_block_request(uint8_t* buf, size_t cap, uint8_t type, uint8_t number)
{
    out_buffer o{buf, cap};
    o.data(type);
    o.data(number);
    return o.finish();
}

int as511_build_system_request(uint8_t* buf, size_t cap)
{
    out_buffer o{buf, cap};
    return o.finish();
}

bool as511_function_accepted(const uint8_t* answer, int n)
{
    return n >= 1 && answer[0] == AS511_FUNCTION_OK;
}

int as511_check_memory_answer(const uint8_t* answer, int n, int payload, bool addr32)
{
    const int lead = addr32 ? 9 : 5;
    // A failed receive, n = -1, stops at the length test, before answer[0] is read. A payload of 8
    // needs n = 13, or 17 with addr32.
    if (payload < 0 || n != payload + lead || answer[0] != 0x00) return -1;
    return lead;
}

int as511_check_block_answer(const uint8_t* answer, int n, as511_block_entry* out)
{
    if (n != 13 || answer[0] != 0x00) return -1;
    // High byte first: 0x12 0x34 gives 0x1234. out is written only after the checks, so a bad
    // answer leaves it alone.
    out->address = uint16_t(answer[1] << 8 | answer[2]);
    out->length = uint16_t(answer[11] << 8 | answer[12]);
    return 0;
}

int as511_check_system_answer(const uint8_t* answer, int n, int* cpu_code)
{
    if (n != AS511_SYSTEM_ANSWER_LENGTH || answer[0] != 0x00) return -1;
    *cpu_code = answer[40] & 0x0F;
    return 0;
}
