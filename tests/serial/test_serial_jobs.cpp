// qx512_server end to end: jobs through the client library, telegrams as
// the emulated PLC saw them on the pseudo-terminal.
#include <termios.h>
#include <fcntl.h>

#include <climits>
#include <cstring>

#include "serial_fixture.h"

namespace {

// These two values mean that no KM is used; they appear in the telegram header as its last two
// bytes, FF 0F.
constexpr unsigned char no_km = 255;
constexpr unsigned char no_km_bit = 15;

// The emulator's data pattern, with offset counted in bytes and the sum cut to 8 bits. CPU 0, DB
// 10, byte 20 gives 10 + 140 = 150. CPU, DB and offset all enter the sum, so data from a wrong
// place shows up.
uint8_t plc_byte(int cpu, int db, int offset) { return static_cast<uint8_t>(cpu * 16 + db + offset * 7); }

class SerialJobs : public SerialTest {};

TEST_F(SerialJobs, FetchOf300BytesInThreeChunks)
{
    ASSERT_NO_FATAL_FAILURE(start());
    unsigned char h = open_handle();
    uint8_t data[300] = {};
    // Starting at 9 proves that the zeros checked below were written by the call.
    unsigned char st = 9, kst = 9;
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 10, 10, 150, no_km, no_km_bit, 0, 10, &st, &kst), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kst, 0);
    // Data word 10 starts at byte 20, hence 20 + k.
    for (int k = 0; k < 300; ++k) ASSERT_EQ(data[k], plc_byte(0, 10, 20 + k)) << k;
    const auto tel = plc_->lines("TEL");
    ASSERT_EQ(tel.size(), 3u);
    // The first telegram names the whole job: DB 0A, data word 0A and 00 96 = 150 words. The two
    // that follow carry only the four bytes FF 00 45 44, so the PLC has to go on from where it
    // stopped: 128 + 128 + 44 = 300 bytes.
    EXPECT_EQ(tel[0], "00 00 45 44 0A 0A 00 96 FF 0F");
    EXPECT_EQ(tel[1], "FF 00 45 44");
    EXPECT_EQ(tel[2], "FF 00 45 44");
}

TEST_F(SerialJobs, WriteOf256AndOf128Bytes)
{
    ASSERT_NO_FATAL_FAILURE(start());
    unsigned char h = open_handle();
    uint8_t data[256];
    for (int k = 0; k < 256; ++k) data[k] = static_cast<uint8_t>(255 - k);
    // A write that succeeds returns 2, where a fetch returns 0.
    ASSERT_EQ(qxm_write(0, h, data, 'D', 5, 0, 128, no_km, no_km_bit, 0, 10, nullptr, nullptr), 2);
    auto tel = plc_->lines("TEL");
    ASSERT_EQ(tel.size(), 2u);
    // 10 header bytes and 128 data bytes; the follow-up telegram has a header of 4, hence 132.
    EXPECT_EQ(hex_bytes(tel[0]).size(), 138u);
    EXPECT_EQ(tel[0].substr(0, 29), "00 00 41 44 05 00 00 80 FF 0F");
    EXPECT_EQ(hex_bytes(tel[1]).size(), 132u);
    EXPECT_EQ(tel[1].substr(0, 11), "FF 00 41 44");

    ASSERT_EQ(qxm_write(0, h, data, 'D', 6, 2, 64, no_km, no_km_bit, 0, 10, nullptr, nullptr), 2);
    tel = plc_->lines("TEL");
    // The log keeps the earlier telegrams, so this write added exactly one: 64 words are 128 bytes
    // and fill a single telegram.
    ASSERT_EQ(tel.size(), 3u);
    EXPECT_EQ(hex_bytes(tel[2]).size(), 138u);

    uint8_t back[256] = {};
    ASSERT_EQ(qxm_fetch(0, h, back, 'D', 5, 0, 128, no_km, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(std::memcmp(back, data, 256), 0);
}

TEST_F(SerialJobs, DleDoubledAndBccOnTheWire)
{
    ASSERT_NO_FATAL_FAILURE(start());
    unsigned char h = open_handle();
    uint8_t data[4] = {0x10, 0x10, 0x03, 0x10};
    ASSERT_EQ(qxm_write(0, h, data, 'D', 16, 16, 2, no_km, no_km_bit, 0, 10, nullptr, nullptr), 2);
    const auto wire = plc_->lines("WIRE");
    ASSERT_EQ(wire.size(), 1u);
    // DB 16 and data word 16 are DLEs too; the check covers every byte after STX up to ETX.
    std::vector<int> w = hex_bytes(wire[0]);
    // As sent, with every DLE doubled: DB 16 and data word 16 become 10 10 10 10, and the data 10
    // 10 03 10 becomes 10 10 10 10 03 10 10. The 03 stays single because it ends the block only
    // after a lone DLE.
    const std::vector<int> block = {0x00, 0x00, 0x41, 0x44, 0x10, 0x10, 0x10, 0x10, 0x00, 0x02, 0xFF,
                                    0x0F, 0x10, 0x10, 0x10, 0x10, 0x03, 0x10, 0x10, 0x10, 0x03};
    ASSERT_EQ(w.size(), block.size() + 1);
    EXPECT_EQ(std::vector<int>(w.begin(), w.end() - 1), block);
    // Doubled DLEs cancel out in the XOR. What remains is 41 ^ 44 ^ 02 ^ FF ^ 0F ^ 03 ^ 10 ^ 03 =
    // E7.
    int x = 0;
    for (int b : block) x ^= b;
    EXPECT_EQ(w.back(), x);

    uint8_t back[4] = {};
    ASSERT_EQ(qxm_fetch(0, h, back, 'D', 16, 16, 2, no_km, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);
}

TEST_F(SerialJobs, BccOffOnBothSides)
{
    ASSERT_NO_FATAL_FAILURE(start({"--no-bcc"}, "BCC OFF\n"));
    unsigned char h = open_handle();
    uint8_t data[8] = {};
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 3, 0, 4, no_km, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(data[7], plc_byte(0, 3, 7));
    // The block ends at DLE ETX with no check byte behind it.
    EXPECT_EQ(plc_->lines("WIRE").at(0), "00 00 45 44 03 00 00 04 FF 0F 10 03");
}

TEST_F(SerialJobs, LimitsCheckedBeforeTheLine)
{
    ASSERT_NO_FATAL_FAILURE(start());
    unsigned char h = open_handle();
    // The rows also fix the order of the checks. Start plus count over 4096 gives -8 even when
    // both are odd; then an odd count gives -25, before an odd start gives -24. In 32 bits INT_MAX
    // + INT_MAX would wrap to -2 and pass the limit, so the sum must not be formed that way.
    struct {
        int start;
        int count;
        int code;
    } cases[] = {{512, 2, -6}, {3, 5, -25}, {2, 4096, -8}, {1, 2, -24}, {0, 4098, -8}, {-2, 2, -6},
                 // Sums of scribbled values beyond an int.
                 {INT_MAX - 1, 2, -8}, {510, INT_MAX - 1, -8}, {INT_MAX, INT_MAX, -8}};
    for (const auto& c : cases) {
        EXPECT_EQ(raw_job(h, 1, 1, c.start, c.count), c.code) << c.start << " " << c.count;
        EXPECT_EQ(block_of(h).status, 0x80);
        EXPECT_EQ(block_of(h).kstatus, 0);
    }
    // The telegram has a single byte for the DB number, so 256 cannot be sent.
    EXPECT_EQ(raw_job(h, 1, 256, 0, 2), -5);
    EXPECT_TRUE(plc_->lines("TEL").empty());
}

TEST_F(SerialJobs, FetchOf0WordsAndWriteOf0Words)
{
    ASSERT_NO_FATAL_FAILURE(start());
    unsigned char h = open_handle();
    // A count of 0 passes the limits and goes to the PLC. The fetch then fails with 0x34 in
    // kstatus, while the write succeeds.
    EXPECT_EQ(raw_job(h, 1, 4, 0, 0), -1);
    EXPECT_EQ(block_of(h).kstatus, 0x34);
    EXPECT_EQ(block_of(h).status, 0);
    EXPECT_EQ(raw_job(h, 2, 4, 0, 0), 2);
    const auto tel = plc_->lines("TEL");
    ASSERT_EQ(tel.size(), 2u);
    EXPECT_EQ(tel[0], "00 00 45 44 04 00 00 00 FF 0F");
    EXPECT_EQ(tel[1], "00 00 41 44 04 00 00 00 FF 0F");
}

TEST_F(SerialJobs, MpiAdapterSelectsACpuOnlyWhenItChanges)
{
    ASSERT_NO_FATAL_FAILURE(start({"--mpi"}, "MPI2QX ON\n"));
    unsigned char h = open_handle();
    uint8_t data[2];
    const int cpus[] = {1, 1, 2, 1};
    for (int cpu : cpus) {
        ASSERT_EQ(qxm_fetch(0, h, data, 'D', 7, 0, 1, no_km, no_km_bit, static_cast<unsigned char>(cpu), 10,
                            nullptr, nullptr), 0);
        // The pattern differs by CPU (23 for CPU 1, 39 for CPU 2), so this shows which one really
        // answered.
        EXPECT_EQ(data[0], plc_byte(cpu, 7, 0)) << cpu;
    }
    EXPECT_EQ(raw_job(h, 1, 0, 0, 2, 3), 1);  // DB 0 never selects
    const auto sel = plc_->lines("CPU");
    // Four fetches need three selections: the second one finds CPU 1 still selected, and going
    // back to it from CPU 2 needs a new one.
    ASSERT_EQ(sel.size(), 3u);
    EXPECT_EQ(sel[0], "1");
    EXPECT_EQ(sel[1], "2");
    EXPECT_EQ(sel[2], "1");
    // A selection is itself a write telegram: one word to DB 0, data word 3, with the CPU number
    // as its data. It therefore comes first among the TEL lines.
    EXPECT_EQ(plc_->lines("TEL").at(0), "00 00 41 44 00 03 00 01 FF FF 00 01");
}

TEST_F(SerialJobs, LineQualityRollsOverAtMaxtrans)
{
    ASSERT_NO_FATAL_FAILURE(start({}, "MAXTRANS 4\n"));
    unsigned char h = open_handle();
    uint8_t data[2];
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(qxm_fetch(0, h, data, 'D', 2, 0, 1, no_km, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(block_of(h).tot_send, 3);
    EXPECT_EQ(block_of(h).tot_recv, 3);
    // n_send covers the last job alone, tot_send all jobs since the last rollover.
    EXPECT_EQ(block_of(h).n_send, 1);
    ASSERT_EQ(qxm_fetch(0, h, data, 'D', 2, 0, 1, no_km, no_km_bit, 0, 10, nullptr, nullptr), 0);
    // The fourth telegram brings the totals to MAXTRANS; they move to the old_ fields and start
    // again from 0.
    EXPECT_EQ(block_of(h).tot_send, 0);
    EXPECT_EQ(block_of(h).old_send, 4);
    EXPECT_EQ(block_of(h).old_recv, 4);
    EXPECT_EQ(block_of(h).old_send_err, 0);
}

TEST_F(SerialJobs, PollDeliversFreshData)
{
    ASSERT_NO_FATAL_FAILURE(start());
    unsigned char h = open_handle();
    uint8_t data[4] = {};
    ASSERT_EQ(qxm_poll(0, h, data, 'D', 9, 0, 2, no_km, no_km_bit, 0, 10, nullptr, nullptr, 100), 0);
    int r = 0;
    // The poll call only starts the job; 3 from qxm_control2 reports that new data has arrived.
    // The loop is bounded so that a poll that never delivers fails the test instead of hanging it.
    for (int k = 0; k < 300 && r != 3; ++k) r = qxm_control2(0, h, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(data[3], plc_byte(0, 9, 3));
}

TEST_F(SerialJobs, PortSettingsGivenBackAtTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Terminal settings belong to the device and not to the descriptor, so a second open shows
    // what the server has set, and the same descriptor can look again after the server has ended.
    int fd = open(plc_->port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(INPCK | PARMRK));
    detach();
    EXPECT_EQ(server_->stop(), 1);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_iflag & PARMRK, 0u);  // the emulator's raw settings again
    close(fd);
}

TEST(SerialStart, DeviceThatCannotBeOpened)
{
    temp_dir dir;
    const std::string rc = dir.write("bad.rc", "SHMNAME RC\nPORT " + dir.file("no-such-tty") + "\n");
    run_result r = run_program(std::string(QX_BIN_DIR) + "/qx512_server", {rc}, 20000);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("Cannot open this device."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[11] error on initializing the communication port"), std::string::npos);
    // A failed start must not leave its shared memory segment behind.
    EXPECT_FALSE(segment_exists(rc));
}

}  // namespace
