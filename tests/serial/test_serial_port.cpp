// The port layer's decoding of parity marks and its time-outs, and the
// receiving half of 3964R, on a scripted input: a pseudo-terminal cannot
// produce parity or break marks.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "p3964.h"
#include "serial_port.h"

namespace {

// Each read hands out the next chunk; an empty chunk is a read that finds nothing.
std::vector<std::vector<uint8_t>> script;
size_t script_pos = 0;
size_t chunk_pos = 0;  // within script[script_pos]

// Hands out bytes from one chunk per call at most, so chunk borders in a script become separate
// reads. A chunk longer than n is continued by the next call.
int script_read(uint8_t* buf, int n, int wait_ms)
{
    if (script_pos >= script.size()) {
        // Once the script is used up, a short sleep of 5 ms at most stands for the silent line, so
        // the caller's time-out runs without a busy loop.
        if (wait_ms > 0) usleep(static_cast<useconds_t>(wait_ms > 5 ? 5 : wait_ms) * 1000);
        return 0;
    }
    const std::vector<uint8_t>& c = script[script_pos];
    int k = 0;
    for (; k < n && chunk_pos < c.size(); ++k) buf[k] = c[chunk_pos++];
    // An empty chunk gets here with k at 0: it is passed over and reported as one read without
    // data.
    if (chunk_pos >= c.size()) {
        ++script_pos;
        chunk_pos = 0;
    }
    return k;
}

const serial_input_source scripted = {script_read};

// Both positions must go back to 0 with the new script, since an earlier test may have stopped in
// the middle of its own.
void use_script(std::vector<std::vector<uint8_t>> s)
{
    script = std::move(s);
    script_pos = 0;
    chunk_pos = 0;
    serial_set_input_source(&scripted);
}

struct read_case {
    const char* name;
    std::vector<std::vector<uint8_t>> input;
    std::vector<int> results;  // successive serial_read_char(20)
};

// With PARMRK the terminal driver sends a bad byte as FF 00 and the byte, and a real FF as FF FF.
// A time-out repeats the last error until a good character clears it: after FF 00 41 the second
// read gives serial_parity again, but with 42 in between it gives serial_timeout.
const read_case read_cases[] = {
    {"doubled 0xFF is one data byte", {{0xFF, 0xFF}}, {255, serial_timeout}},
    {"break", {{0xFF, 0x00, 0x00}}, {serial_break}},
    {"parity error, then its code again on a time-out", {{0xFF, 0x00, 0x41}}, {serial_parity, serial_parity}},
    {"good character resets the last error", {{0xFF, 0x00, 0x41, 0x42}}, {serial_parity, 0x42, serial_timeout}},
    {"second byte not 0x00", {{0xFF, 0x41, 0x00}}, {serial_mark_error}},
    {"mark cut after 0xFF", {{0xFF}}, {serial_mark_error, serial_mark_error}},
    {"mark cut after 0xFF 0x00", {{0xFF, 0x00}}, {serial_mark_error}},
    {"mark completed after one empty read", {{0xFF}, {}, {0xFF}}, {255}},
    {"plain bytes then a time-out", {{0x02, 0x10}}, {0x02, 0x10, serial_timeout, serial_timeout}},
};

void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class PortReads : public ::testing::TestWithParam<read_case> {
protected:
    // The source is a global of the port layer and would otherwise feed this script to later
    // tests.
    void TearDown() override { serial_set_input_source(nullptr); }
};

TEST_P(PortReads, DecodedAsTabled)
{
    use_script(GetParam().input);
    // Every read continues where the one before stopped, so the order of the results matters.
    for (int expected : GetParam().results) EXPECT_EQ(serial_read_char(20), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PortReads, ::testing::ValuesIn(read_cases), [](const auto& info) {
    std::string s = info.param.name;
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
});

TEST(PortSpeed, CodesAndHangUpForUnknownSpeed)
{
    EXPECT_EQ(serial_speed_code(9600), static_cast<unsigned>(B9600));
    EXPECT_EQ(serial_speed_code(115200), static_cast<unsigned>(B115200));
    // termios does know 300 baud, but the port layer does not take it and answers with B0, the
    // code for hanging up.
    EXPECT_EQ(serial_speed_code(300), static_cast<unsigned>(B0));
}

struct receive_case {
    const char* name;
    std::vector<uint8_t> input;
    bool bcc;
    int result;
    std::vector<uint8_t> telegram;
};

// Builds what a 3964R sender puts on the line. {00 10 00 00} becomes 02 00 10 10 00 00 10 03 13. A
// nonzero extra_check spoils the BCC: with 1, four zero bytes end in 12 instead of 13.
std::vector<uint8_t> framed(std::vector<uint8_t> t, int extra_check = 0)
{
    // The check also covers the closing DLE ETX, so it starts from 0x13.
    uint8_t x = 0x10 ^ 0x03;
    std::vector<uint8_t> out = {0x02};
    for (uint8_t c : t) {
        out.push_back(c);
        if (c == 0x10) out.push_back(0x10);
        else x ^= c;
    }
    out.push_back(0x10);
    out.push_back(0x03);
    out.push_back(static_cast<uint8_t>(x ^ extra_check));
    return out;
}

std::vector<uint8_t> long_block()
{
    // One byte more than the test's buffer of 600 can take.
    std::vector<uint8_t> t(601, 0x00);
    return framed(t);
}

// None of these 12000 bytes after STX is stored, because a DLE followed by another character is
// dropped. The buffer thus never fills, and the receiver has to end the block by another limit.
std::vector<uint8_t> endless_dle_pairs()
{
    std::vector<uint8_t> in = {0x02};
    for (int k = 0; k < 6000; ++k) {
        in.push_back(0x10);
        in.push_back(0x41);
    }
    return in;
}

// In the last row the dropped pair 10 41 still counts in the check: 10 ^ 03 ^ 07 ^ 10 ^ 41 = 45.
// The telegram keeps the 07 alone.
const receive_case receive_cases[] = {
    {"good telegram", framed({0x00, 0x10, 0x00, 0x00}), true, 0, {0x00, 0x10, 0x00, 0x00}},
    {"nothing on the line", {}, true, -58, {}},
    {"first character not STX", {0x55}, true, -1, {}},
    {"wrong BCC", framed({0x00, 0x00, 0x00, 0x00}, 1), true, -4, {}},
    {"block cut short", {0x02, 0x00, 0x00}, true, -85, {}},
    {"no BCC after DLE ETX", {0x02, 0x00, 0x10, 0x03}, true, -86, {}},
    {"BCC off ends at DLE ETX", {0x02, 0x07, 0x10, 0x03}, false, 0, {0x07}},
    {"601 bytes into 600", long_block(), true, -3, {}},
    {"block that never ends", endless_dle_pairs(), true, -85, {}},
    {"DLE and another character dropped", {0x02, 0x07, 0x10, 0x41, 0x10, 0x03, 0x10 ^ 0x03 ^ 0x07 ^ 0x10 ^ 0x41}, true,
     0, {0x07}},
};

void PrintTo(const receive_case& c, std::ostream* os) { *os << c.name; }

class ReceiveOnce : public ::testing::TestWithParam<receive_case> {
protected:
    void TearDown() override
    {
        serial_set_input_source(nullptr);
        p3964_in_force = p3964_params{};
    }
};

TEST_P(ReceiveOnce, ResultAndTelegram)
{
    const receive_case& c = GetParam();
    p3964_params p;
    // With one attempt the result is the code of that attempt, and the counters below can be
    // exact.
    p.tdr = 1;
    p.zvz = 20;
    p.bcc = c.bcc;
    p3964_in_force = p;
    use_script({c.input});
    uint8_t buf[600];
    int len = -1;
    EXPECT_EQ(p3964_receive(buf, sizeof buf, &len, 50), c.result);
    if (c.result == 0) {
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), c.telegram);
    }
    uint8_t s, se, r, re;
    // 'R' also resets the counters. They are shared by the tests in this program, so each test
    // that moves them has to read them this way for the next one to start from 0.
    p3964_counters(&s, &se, &r, &re, 'R');
    EXPECT_EQ(r, 1);
    EXPECT_EQ(re, c.result == 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ReceiveOnce, ::testing::ValuesIn(receive_cases), [](const auto& info) {
    std::string s = info.param.name;
    for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
});

TEST(ReceiveRepeats, TdrAttemptsThenLastCodeAndCounters)
{
    p3964_params p;
    p.tdr = 3;
    p.zvz = 10;
    p3964_in_force = p;
    // One wrong first character for each of the three attempts. An attempt that found nothing
    // would end in -58 instead of -1.
    use_script({{0x55, 0x56, 0x57}});
    uint8_t buf[16];
    int len = 0;
    EXPECT_EQ(p3964_receive(buf, sizeof buf, &len, 30), -1);
    uint8_t s, se, r, re;
    p3964_counters(&s, &se, &r, &re, 'R');
    EXPECT_EQ(r, 3);
    EXPECT_EQ(re, 3);
    p3964_counters(&s, &se, &r, &re, 'R');
    EXPECT_EQ(r, 0);
    // A plain TEST has no TearDown, so the source and the parameters are put back by hand.
    serial_set_input_source(nullptr);
    p3964_in_force = p3964_params{};
}

TEST(SendLimits, StuffedBlockOver2000IsNotSent)
{
    // Zeros are not doubled, so it is the framing bytes that take this block over 2000; the 1000
    // DLEs below reach 2000 by doubling alone.
    std::vector<uint8_t> t(1998, 0x00);
    EXPECT_EQ(p3964_send(t.data(), static_cast<int>(t.size())), -1);
    std::vector<uint8_t> d(1000, 0x10);
    EXPECT_EQ(p3964_send(d.data(), static_cast<int>(d.size())), -1);
    uint8_t s, se, r, re;
    p3964_counters(&s, &se, &r, &re, 'R');
    // Every one of the six attempts of both telegrams counts as sent and failed.
    EXPECT_EQ(s, 12);
    EXPECT_EQ(se, 12);
}

}  // namespace

#include "log.h"
#include "serial_keywords.h"

TEST(ProcedureParameters, TakenFromTheRcSettings)
{
    // The numbers all differ, so two fields mixed up in the copying would be noticed.
    rc_tds = 3;
    rc_tdr = 4;
    rc_mmode = 1;
    rc_zvz = 50;
    rc_qvz = 100;
    rc_bcc = false;
    Debuglevel = 7;
    const p3964_params p = p3964_params_from_rc();
    EXPECT_EQ(p.tds, 3);
    EXPECT_EQ(p.tdr, 4);
    EXPECT_EQ(p.mmode, 1);
    EXPECT_EQ(p.zvz, 50);
    EXPECT_EQ(p.qvz, 100);
    EXPECT_FALSE(p.bcc);
    EXPECT_EQ(p.debug, 7);
    Debuglevel = 0;
}
