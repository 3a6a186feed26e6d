// The job runner against a fake link: which link operations a job reaches,
// what lands in the block for every way an operation can end, and that a
// job whose block was released in the middle leaves the block alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "job_runner.h"
#include "segment_fixture.h"

namespace {

// job_run is given a table of function pointers, fake_ops, whose functions note each call as a
// letter in fake.calls and answer with what the test has set. A full job reads "cpf" or "cpw"; a
// shorter string shows where it stopped. Plain function pointers carry no state, so fake and
// rights are globals that a test must set up before it calls job_run. The two byte values differ
// so that a buffer shows whose data it holds.
constexpr uint8_t client_byte = 0x11;  // what the client's buffer holds
constexpr uint8_t link_byte = 0x5a;    // what the link puts into the mirror

struct fake_link {
    int check = 0;
    int prepare = 0;
    bool released_in_prepare = false;
    job_end end{};
    std::string calls;
    // 0xff is neither of the expected values 0 and 1, so a link operation that was not reached
    // cannot pass for one that saw the right state.
    uint8_t aktiv_seen = 0xff;
    uint8_t saccess_seen = 0xff;
    uint8_t mirror_seen = 0;
};
fake_link fake;

int fake_check(const job_record&)
{
    fake.calls += 'c';
    return fake.check;
}

int fake_prepare(const job_record&)
{
    fake.calls += 'p';
    return fake.prepare;
}

job_end fake_op(const job_record& j, char name)
{
    fake.calls += name;
    const auftr_block& b = shm_base->blocks[j.block];
    fake.aktiv_seen = b.aktiv;
    fake.saccess_seen = b.saccess;
    // Read before the memset below: for a write, the mirror holds the client's data at this
    // moment.
    fake.mirror_seen = job_mirror_buffer(j.block)[0];
    // The mirror is filled even when the operation is to fail, so whether these bytes reach the
    // client depends on job_run and the job_end alone.
    std::memset(job_mirror_buffer(j.block), link_byte, static_cast<size_t>(j.count));
    return fake.end;
}

job_end fake_fetch(const job_record& j) { return fake_op(j, 'f'); }
job_end fake_write(const job_record& j) { return fake_op(j, 'w'); }
// Separates two meanings of a failed preparation. With prepare at -80 and false here, the block
// gets -80 and status 128; with true it keeps retval 0 and aktiv 1, because it may no longer
// belong to this job.
bool fake_released() { return fake.released_in_prepare; }

access_map rights;
const job_link_ops fake_ops = {
    .check = fake_check,
    .prepare = fake_prepare,
    .fetch = fake_fetch,
    .write = fake_write,
    .rights = &rights,
    .released = fake_released,
};

struct runner_case {
    const char* name;
    uint8_t command;
    int check;
    int prepare;
    bool released_in_prepare;
    job_end end;
    int8_t retval_before;  // a poll's result the client has not taken yet
    const char* calls;
    int8_t retval;
    uint8_t status;
    uint8_t kstatus;
    uint8_t command_after;
    uint8_t aktiv;
    bool copied;  // the client's buffer holds the link's bytes
};

void PrintTo(const runner_case& c, std::ostream* os) { *os << c.name; }

// The second value is success, followed by result, status, kstatus and whether the mirror goes to
// the client. The result stays 0 because the runner itself puts in RET_FETCH_DONE, RET_WRITE_DONE
// or RET_POLL_DONE by the command.
constexpr job_end done{false, true, 0, 0, 0, true};
constexpr job_end done_no_copy{false, true, 0, 0, 0, false};

// Blocks start with status 0 and kstatus 255; a job that writes nothing keeps them.
const runner_case runner_cases[] = {
    {"fetch_done", CMD_FETCH, 0, 0, false, done, 0, "cpf", RET_FETCH_DONE, 0, 0, CMD_IDLE, 0, true},
    {"fetch_failed_hands_the_mirror", CMD_FETCH, 0, 0, false, {false, false, -10, 5, 6, true}, 0, "cpf", -10, 5, 6,
     CMD_IDLE, 0, true},
    {"fetch_failed_keeps_the_buffer", CMD_PRIO_FETCH, 0, 0, false, {false, false, -12, 0xf4, 0, false}, 0, "cpf",
     -12, 0xf4, 0, CMD_IDLE, 0, false},
    {"fetch_refused_by_the_check", CMD_FETCH, RET_BAD_COUNT, -80, false, done, 0, "c", RET_BAD_COUNT, 128, 0,
     CMD_IDLE, 0, false},
    {"fetch_refused_by_the_preparation", CMD_FETCH, 0, -80, false, done, 0, "cp", -80, 128, 0, CMD_IDLE, 0, false},
    {"fetch_released_in_the_preparation", CMD_FETCH, 0, -80, true, done, 0, "cp", 0, 0, 255, CMD_FETCH, 1, false},
    {"fetch_released_on_the_line", CMD_FETCH, 0, 0, false, job_end_released, 0, "cpf", 0, 0, 255, CMD_FETCH, 1,
     false},
    {"write_done", CMD_WRITE, 0, 0, false, done, 0, "cpw", RET_WRITE_DONE, 0, 0, CMD_IDLE, 0, false},
    {"write_failed", CMD_PRIO_WRITE, 0, 0, false, {false, false, -10, 3, 4, true}, 0, "cpw", -10, 3, 4, CMD_IDLE, 0,
     false},
    {"write_released_on_the_line", CMD_WRITE, 0, 0, false, job_end_released, 0, "cpw", 0, 0, 255, CMD_WRITE, 1,
     false},
    {"poll_done", CMD_POLL, 0, 0, false, done, 0, "cpf", RET_POLL_DONE, 0, 0, CMD_POLL, 0, true},
    {"poll_failed", CMD_POLL, 0, 0, false, {false, false, RET_POLL_FAILED, 0xf6, 0, false}, 0, "cpf",
     RET_POLL_FAILED, 0xf6, 0, CMD_POLL, 0, false},
    {"poll_result_waits_for_an_untaken_one", CMD_POLL, 0, 0, false, done_no_copy, RET_POLL_DONE, "cpf",
     RET_POLL_DONE, 0, 255, CMD_POLL, 0, false},
    {"poll_refused_by_the_preparation", CMD_POLL, 0, -80, false, done, 0, "cp", -80, 128, 0, CMD_IDLE, 0, false},
};

class JobRunner : public SegmentTest, public ::testing::WithParamInterface<runner_case> {};

TEST_P(JobRunner, BlockAfterTheJob)
{
    const runner_case& c = GetParam();
    ASSERT_EQ(open_block(80), 0);
    access_reset(&rights);
    // Drops the letters and the observed values of the case before.
    fake = fake_link{};
    fake.check = c.check;
    fake.prepare = c.prepare;
    fake.released_in_prepare = c.released_in_prepare;
    fake.end = c.end;
    auftr_block& b = blk(0);
    b.db_nr = 1;
    b.count = 4;
    b.retval = c.retval_before;
    b.command = c.command;
    std::memset(job_seg_buffer(0), client_byte, 4);

    job_run(0, fake_ops);

    EXPECT_EQ(fake.calls, c.calls);
    // Three letters mean that the link operation itself was reached; in shorter runs the observed
    // values are still at their start values.
    if (fake.calls.size() == 3) {
        EXPECT_EQ(fake.aktiv_seen, 1) << "the link runs an active job";
        EXPECT_EQ(fake.saccess_seen, 0) << "no claim on the buffer while the link works";
    }
    // Each write in the table gets as far as the link, so mirror_seen is set here. A write case
    // refused earlier would leave it at 0 and fail.
    if (c.command == CMD_WRITE || c.command == CMD_PRIO_WRITE) {
        EXPECT_EQ(fake.mirror_seen, client_byte) << "the client's data reach the link";
    }
    EXPECT_EQ(b.retval, c.retval);
    EXPECT_EQ(b.status, c.status);
    EXPECT_EQ(b.kstatus, c.kstatus);
    EXPECT_EQ(b.command, c.command_after);
    EXPECT_EQ(b.aktiv, c.aktiv);
    EXPECT_EQ(b.saccess, 0);
    // Byte 3 is the last of the four, so this also shows that the copy ran to the full count.
    EXPECT_EQ(job_seg_buffer(0)[3], c.copied ? link_byte : client_byte);
    // A retval other than 0 is a result the client has not taken. The runner may not overwrite it,
    // so the new result is parked in own_blocks until poll_and_delivery can hand it over.
    if (c.retval_before != 0) {
        EXPECT_EQ(own_blocks[0].pending, 1) << "the result waits for the delivery";
        EXPECT_EQ(own_blocks[0].result.result, RET_POLL_DONE);
    }
}

// GoogleTest accepts letters, digits and underscores in these names and wants them unique, which
// is why the case names are written that way.
INSTANTIATE_TEST_SUITE_P(cases, JobRunner, ::testing::ValuesIn(runner_cases),
                         [](const auto& info) { return std::string(info.param.name); });

using JobRunnerRights = SegmentTest;

TEST_F(JobRunnerRights, RefusedJobNeverReachesTheLink)
{
    ASSERT_EQ(open_block(80), 0);
    // Nothing is granted after the restriction, so data block 1 can be neither read nor written.
    access_restrict(&rights);
    fake = fake_link{};
    blk(0).db_nr = 1;
    blk(0).count = 4;
    for (const uint8_t command : {CMD_FETCH, CMD_WRITE}) {
        blk(0).command = command;
        job_run(0, fake_ops);
        EXPECT_EQ(blk(0).retval, command == CMD_FETCH ? RET_NO_READ_RIGHT : RET_NO_WRITE_RIGHT);
        EXPECT_EQ(blk(0).command, CMD_IDLE);
    }
    // One letter for each of the two jobs: the rights are looked at after the check and before the
    // preparation.
    EXPECT_EQ(fake.calls, "cc");
}

}  // namespace
