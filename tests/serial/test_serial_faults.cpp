// A PLC that misbehaves: every job ends with its code, repetitions and
// conflicts count as the procedure says, and the next job finds a clean line.
#include <string>

#include "process_cpu.h"
#include "serial_fixture.h"

namespace {

// A typical test here gives the emulated PLC its fault switches and the server its rc lines in
// start(), lets a job run into the fault and checks retval, status and kstatus or the line
// counters. A plain fetch() afterwards has to succeed, which shows that nothing of the failed
// exchange stayed on the line.
class SerialFaults : public SerialTest {
protected:
    // One fetch of 2 bytes from DB 10 through the raw block; its retval.
    int fetch(unsigned char h) { return raw_job(h, 1, 10, 0, 2); }
    // The search goes on one character after each hit, so overlapping matches count too. The cap
    // of 1000 bounds the work on a runaway log.
    int count_in_output(const std::string& text) const
    {
        // One copy serves the whole search, because positions from find() would mean nothing if
        // the text were read anew while the server writes.
        const std::string out = server_output();
        int n = 0;
        for (size_t p = out.find(text); p != std::string::npos && n < 1000; p = out.find(text, p + 1)) ++n;
        return n;
    }
};

TEST_F(SerialFaults, ErrorNumberInTheReaction)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fault", "error", "--error-number", "0x0A"}));
    unsigned char h = open_handle();
    // The PLC did answer, so status stays 0 and the number from its reaction arrives in kstatus
    // alone.
    EXPECT_EQ(fetch(h), -1);
    EXPECT_EQ(block_of(h).status, 0);
    EXPECT_EQ(block_of(h).kstatus, 0x0A);
    unsigned char st = 0, kst = 0;
    uint8_t data[2];
    EXPECT_EQ(qxm_fetch(0, h, data, 'D', 10, 0, 1, 255, 15, 0, 10, &st, &kst), 0);
    EXPECT_EQ(kst, 0);
}

TEST_F(SerialFaults, NoReactionTimesOutAndTheLineIsCleaned)
{
    // TDR 1 leaves a single receive attempt, so one missing reaction is enough to fail the job.
    ASSERT_NO_FATAL_FAILURE(start({"--fault", "no-reaction"}, "DEBUG 1\nTDR 1\n"));
    unsigned char h = open_handle();
    EXPECT_EQ(fetch(h), -58);
    // status holds the retval as one byte: 256 - 58 = 198 = 0xC6.
    EXPECT_EQ(block_of(h).status, 0xC6);
    EXPECT_EQ(count_in_output("--- qx_sync --->"), 2);  // start-up, and after the failure
    EXPECT_EQ(fetch(h), 1);
}

struct repetition_case {
    const char* name;
    std::vector<std::string> plc;
    // Extra rc lines for the server; an empty string leaves the defaults in force.
    std::string rc;
    int retval;
    // Attempts and failed attempts, for sending and for receiving. A good job ends with one more
    // attempt than failures in both pairs.
    int sent, send_err, recv, recv_err;
};

// With two NAKs the third send gets through, hence 3 sent, 2 failed and 1 received. A conflict
// that the server yields to in master mode 0 costs no send attempt (three conflicts, still 1 and
// 0), while one lost in master mode 1 costs one (2 and 1). Where sending never succeeds, no
// reception is started and both receive counts stay 0.
const repetition_case repetition_cases[] = {
    {"NAK twice, third try good", {"--fault", "nak", "--fault-count", "2"}, "", 1, 3, 2, 1, 0},
    {"NAK always, TDS attempts", {"--fault", "nak", "--fault-count", "0"}, "TDS 3\n", -67, 3, 3, 0, 0},
    {"no DLE after STX", {"--fault", "no-dle", "--fault-count", "0"}, "TDS 2\nQVZ 300\n", -58, 2, 2, 0, 0},
    {"wrong BCC twice, TDR repeats", {"--fault", "bad-bcc", "--fault-count", "2"}, "", 1, 1, 0, 3, 2},
    {"reaction cut short once", {"--fault", "short"}, "", 1, 1, 0, 2, 1},
    {"noise before the reaction", {"--fault", "noise"}, "", 1, 1, 0, 4, 3},
    {"conflicts yielded in master mode 0", {"--fault", "conflict", "--fault-count", "3"}, "", 1, 1, 0, 1, 0},
    {"conflict lost in master mode 1", {"--fault", "conflict"}, "MMODE 1\n", 1, 2, 1, 1, 0},
    {"endless conflicts end the telegram", {"--fault", "conflict", "--fault-count", "0"}, "TDS 1\n", -68, 1, 1, 0, 0},
};

void PrintTo(const repetition_case& c, std::ostream* os) { *os << c.name; }

class SerialRepetitions : public SerialFaults, public ::testing::WithParamInterface<repetition_case> {};

TEST_P(SerialRepetitions, ResultAndLineCounters)
{
    const repetition_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.plc, c.rc));
    unsigned char h = open_handle();
    EXPECT_EQ(fetch(h), c.retval);
    // The totals belong to this one job, since the test has started its own server and run nothing
    // before it.
    const auftr_block& b = block_of(h);
    EXPECT_EQ(b.tot_send, c.sent);
    EXPECT_EQ(b.tot_send_err, c.send_err);
    EXPECT_EQ(b.tot_recv, c.recv);
    EXPECT_EQ(b.tot_recv_err, c.recv_err);
    if (c.retval < 0) {
        // The cast brings the sign back: a status of 0xBD reads as -67. A good job is left out
        // because its status is not the retval.
        EXPECT_EQ(static_cast<int8_t>(b.status), c.retval);
    }
}

// GoogleTest accepts only letters, digits and underscores in a test name and refuses duplicates,
// so two rows must still differ after the replacement.
INSTANTIATE_TEST_SUITE_P(Table, SerialRepetitions, ::testing::ValuesIn(repetition_cases), [](const auto& info) {
    std::string s = info.param.name;
    for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
});

TEST_F(SerialFaults, ConflictsInTheLogOfThePlc)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fault", "conflict", "--fault-count", "2"}));
    unsigned char h = open_handle();
    EXPECT_EQ(fetch(h), 1);
    // Both conflicts went to the PLC, yet the server's telegram reached it once: yielding delays a
    // telegram and does not repeat it.
    EXPECT_EQ(plc_->lines("CONFLICT WON").size(), 2u);
    EXPECT_EQ(plc_->lines("TEL").size(), 1u);
}

struct bad_reaction_case {
    const char* name;
    std::vector<std::string> plc;
    uint8_t command;
    int retval;
    int kstatus;  // -1: not looked at
};

const bad_reaction_case bad_reactions[] = {
    {"fetch reaction of the wrong length", {"--fault", "wrong-length"}, 1, -1, 0x34},
    {"write reaction of the wrong length", {"--fault", "wrong-length"}, 2, -1, 0x34},
    {"reaction longer than the buffer", {"--fault", "long"}, 1, -1, -1},
};

void PrintTo(const bad_reaction_case& c, std::ostream* os) { *os << c.name; }

class SerialBadReactions : public SerialFaults, public ::testing::WithParamInterface<bad_reaction_case> {};

TEST_P(SerialBadReactions, JobFailsAndTheNextOneRuns)
{
    const bad_reaction_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.plc, "TDR 2\n"));
    unsigned char h = open_handle();
    EXPECT_EQ(raw_job(h, c.command, 10, 0, 2), c.retval);
    // The row with -1 leaves kstatus open and checks the retval alone.
    if (c.kstatus >= 0) {
        EXPECT_EQ(block_of(h).kstatus, c.kstatus);
    }
    // The second fetch would read leftovers of the bad reaction if the line had not been cleared,
    // and kstatus must drop from 0x34 to 0.
    EXPECT_EQ(fetch(h), 1);
    EXPECT_EQ(block_of(h).kstatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialBadReactions, ::testing::ValuesIn(bad_reactions), [](const auto& info) {
    std::string s = info.param.name;
    for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
});

TEST_F(SerialFaults, FailedCpuSelectionRefusesTheJobAndIsTriedAgain)
{
    ASSERT_NO_FATAL_FAILURE(start({"--mpi", "--fault", "error"}, "MPI2QX ON\n"));
    unsigned char h = open_handle();
    EXPECT_EQ(raw_job(h, 1, 10, 0, 2, 1), -80);
    // Here status is not the low byte of the retval, which would be 0xB0 for -80. The same 0x80
    // marks jobs refused for their limits, before any telegram of their own.
    EXPECT_EQ(block_of(h).status, 0x80);
    EXPECT_EQ(block_of(h).kstatus, 0);
    EXPECT_EQ(raw_job(h, 1, 10, 0, 2, 1), 1);
    EXPECT_EQ(plc_->lines("CPU").size(), 2u);  // the failed selection was not taken for done
}

TEST_F(SerialFaults, SilentPlcThenReopenedPortWorks)
{
    // The default QVZ: once its faults are over the emulator must answer
    // within it, however late it is scheduled.
    ASSERT_NO_FATAL_FAILURE(start({"--fault", "no-dle", "--fault-count", "2"}, "TDS 2\n"));
    unsigned char h = open_handle();
    // TDS 2 lets the first job use up both faults, one for each attempt, so the second fetch meets
    // a PLC that answers.
    EXPECT_EQ(fetch(h), -58);
    EXPECT_EQ(fetch(h), 1);
}

TEST_F(SerialFaults, AVanishedPortIsWaitedOnNotSpunOn)
{
    ASSERT_NO_FATAL_FAILURE(start({}, "TDS 2\nQVZ 1000\n"));
    unsigned char h = open_handle();
    // A good job first proves that the port was working before the far end goes away.
    EXPECT_EQ(fetch(h), 1);
    // The far end goes: the port hangs up, and its reopen finds no device.
    plc_->stop();
    const int64_t cpu_before = process_cpu_ms(server_->pid());
    const int64_t wall_before = wall_ms();
    EXPECT_EQ(fetch(h), -58);
    EXPECT_EQ(block_of(h).status, 0xC6);
    const int64_t cpu = process_cpu_ms(server_->pid()) - cpu_before;
    const int64_t wall = wall_ms() - wall_before;
    ASSERT_GE(cpu_before, 0);
    // Two attempts of a QVZ each spent waiting; a busy loop burns the whole of them.
    EXPECT_GE(wall, 1900);
    // CPU time must stay below 30 % of the elapsed time: for 2000 ms of waiting that is less than
    // 600 ms. The limit of 1900 above leaves 100 ms of slack on two waits of 1000.
    EXPECT_LT(cpu * 10, wall * 3) << cpu << " ms CPU in " << wall << " ms";
}

}  // namespace
