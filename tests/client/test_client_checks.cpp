// Argument checks of the job calls: each failure is returned before the
// job block is touched, except that start-only forms leave the code in
// the block's retval; arguments at the edges are passed to the server.
#include <unistd.h>

#include <vector>

#include "client_fixture.h"

namespace {

class ClientChecks : public ClientTest {
protected:
    // DB 2 of CPU 0 holds the largest job; DB 10 is a default block.
    ClientChecks() : ClientTest("SIMBLOCK\nGENDB CPU 0 DB 2 SIZE 65535\nEND\n") {}
};

using job_call = std::function<int(unsigned char handle)>;

struct check_case {
    const char* what;
    job_call call;
    int code;
    bool marked;           // the code is also left in the block's retval
    bool outputs = false;  // a word-unit call: its status outputs are cleared
};

// Shared by all calls in this file. The buffer is larger than the longest job, 32767 words or
// 65534 bytes, so the edge cases stay inside it.
unsigned char st, kst;
uint8_t data[70000];

// Returns a call that starts a word write on server 0 with these arguments and takes only the
// handle later. The defaults are valid (no km byte, no km bit, CPU 0), so a case spells out just
// the argument it gets wrong.
job_call write_strt(char typ, unsigned short db, int start, int count, unsigned char kmb = no_km_byte,
                    unsigned char kmbit = no_km_bit, unsigned char cpu = 0)
{
    return [=](unsigned char h) {
        return qxm_write_strt(0, h, data, typ, db, start, count, kmb, kmbit, cpu, 2, &st, &kst);
    };
}

// Besides the codes, this fixes the order of the checks. Where two arguments are bad, the expected
// code tells which is looked at first: block type 'd' with DB 1 gives -4 and not -5, and a poll
// with period 50 on server 12 complains about the period, not the server.
TEST_F(ClientChecks, FailuresInTheirOrder)
{
    unsigned char h = open_handle();
    auftr_block& b = block_of(h);
    // No case expects 77, so a retval the call left alone can be told from one it wrote.
    const int8_t untouched = 77;
    // Word limits: start 100 with 32767 words passes both single checks but not the sum, -8. A km
    // bit of 8 or 14 is refused, and 15 is valid only together with km byte 255. Byte limits:
    // 65533 + 3 is 65536 and goes beyond the DB. The marked column follows the kind of call: the
    // same bad CPU or count is left in retval by a start-only form and not by a blocking write or
    // fetch. A poll marks a bad count but not a bad period.
    const std::vector<check_case> cases = {
        {"server 10", [](unsigned char h) { return qxm_write_strt(10, h, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst); }, RET_BAD_SERVER, false, true},
        {"server -1", [](unsigned char h) { return qxm_fetch(-1, h, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst); }, RET_BAD_SERVER, false, true},
        {"handle 32", [](unsigned char) { return qxm_write_strt(0, 32, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst); }, RET_BAD_CLIENT_HANDLE, false, true},
        {"write handle 40", [](unsigned char) { return qxm_write(0, 40, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst); }, RET_BAD_CLIENT_HANDLE, false, true},
        {"poll handle 40", [](unsigned char) { return qxm_poll(0, 40, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst, 500); }, RET_BAD_HANDLE, false, true},
        {"handle not open", [](unsigned char) { return qxm_fetch_strt(0, 31, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst); }, RET_NOT_OPEN, false, true},
        {"buffer too small", write_strt('D', 10, 0, 32769), -11, true, true},
        {"block type", write_strt('E', 10, 0, 1), -4, true, true},
        {"block type before DB", write_strt('d', 1, 0, 1), -4, true, true},
        {"DB 1", write_strt('D', 1, 0, 1), -5, true, true},
        {"DB 0", write_strt('X', 0, 0, 1), -5, true, true},
        {"start 32767 words", write_strt('D', 10, 32767, 1), -6, true, true},
        {"negative start", write_strt('D', 10, -1, 1), -6, true, true},
        {"count 0", write_strt('D', 10, 0, 0), -7, true, true},
        {"negative count", write_strt('D', 10, 0, -3), -7, true, true},
        {"start 100 with 32767 words", write_strt('D', 10, 100, 32767), -8, true, true},
        {"km bit 8", write_strt('D', 10, 0, 1, 0, 8), -9, true, true},
        {"km bit 14", write_strt('D', 10, 0, 1, 0, 14), -9, true, true},
        {"km bit 16", write_strt('D', 10, 0, 1, 255, 16), -9, true, true},
        {"km bit 15 with a km byte", write_strt('D', 10, 0, 1, 0, 15), -9, true, true},
        {"cpu 16", write_strt('D', 10, 0, 1, 255, 15, 16), -10, true, true},
        {"blocking count 0", [](unsigned char h) { return qxm_write(0, h, data, 'D', 10, 0, 0, 255, 15, 0, 2, &st, &kst); }, RET_BAD_COUNT, false, true},
        {"blocking fetch DB 1", [](unsigned char h) { return qxm_fetch_prio(0, h, data, 'D', 1, 0, 1, 255, 15, 0, 2, &st, &kst); }, RET_BAD_DB, false, true},
        {"fetch start-only cpu 16", [](unsigned char h) { return qxm_fetch_prio_strt(0, h, data, 'D', 10, 0, 1, 255, 15, 16, 2, &st, &kst); }, RET_BAD_CPU, true, true},
        {"poll period 99", [](unsigned char h) { return qxm_poll(0, h, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst, 99); }, RET_BAD_POLL_TIME, false, true},
        {"poll period 2000001", [](unsigned char h) { return qx7m_poll(0, h, data, 'D', 10, 0, 1, 0, 2, 2000001); }, RET_BAD_POLL_TIME, false},
        {"poll period before server", [](unsigned char h) { return qxm_poll(12, h, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst, 50); }, RET_BAD_POLL_TIME, false, true},
        {"poll count 0", [](unsigned char h) { return qxm_poll(0, h, data, 'D', 10, 0, 0, 255, 15, 0, 2, &st, &kst, 100); }, RET_BAD_COUNT, true, true},
        {"bytes start 65534", [](unsigned char h) { return qx7m_write_strt(0, h, data, 'D', 10, 65534, 1, 0, 2); }, RET_BAD_START, true},
        {"bytes 65533 + 3", [](unsigned char h) { return qx7m_write(0, h, data, 'D', 10, 65533, 3, 0, 2); }, RET_BEYOND_DB, false},
        {"bytes count 65535", [](unsigned char h) { return qx7m_fetch_strt(0, h, data, 'D', 10, 0, 65535, 0, 2); }, RET_BAD_COUNT, true},
        {"bytes fetch DB 1", [](unsigned char h) { return qx7m_fetch(0, h, data, 'D', 1, 0, 2, 0, 2); }, RET_BAD_DB, false},
        {"bytes prio write cpu 16", [](unsigned char h) { return qx7m_write_prio_strt(0, h, data, 'D', 10, 0, 2, 16, 2); }, RET_BAD_CPU, true},
        {"set time handle 32", [](unsigned char) { return qx7m_set_time_strt(0, 32, 'D', 10, 0, 1, 0, 2); }, RET_BAD_CLIENT_HANDLE, false},
        {"set time block type", [](unsigned char h) { return qx7m_set_time_strt(0, h, 'Y', 10, 0, 1, 0, 2); }, RET_BAD_BLOCK_TYPE, false},
        {"set time DB 1", [](unsigned char h) { return qx7m_set_time_strt(0, h, 'D', 1, 0, 1, 0, 2); }, RET_BAD_DB, false},
        {"set time start 65534", [](unsigned char h) { return qx7m_set_time_strt(0, h, 'D', 10, 65534, 1, 0, 2); }, RET_BAD_START, false},
        {"set time start 65528", [](unsigned char h) { return qx7m_set_time_strt(0, h, 'D', 10, 65528, 1, 0, 2); }, RET_BEYOND_DB, false},
        {"set time cpu 16", [](unsigned char h) { return qx7m_set_time_strt(0, h, 'D', 10, 0, 1, 16, 2); }, RET_BAD_CPU, false},
    };
    for (const auto& c : cases) {
        // Every case starts from the same marks, since an earlier one may have left its code in
        // retval; 99 in the two outputs makes it visible whether the call cleared them.
        shm_store(b.retval, untouched);
        st = kst = 99;
        EXPECT_EQ(c.call(h), c.code) << c.what;
        EXPECT_EQ(shm_load(b.retval), c.marked ? c.code : untouched) << c.what;
        // An idle command shows that no job was handed to the server.
        EXPECT_EQ(shm_load(b.command), CMD_IDLE) << c.what;
        // The codes -50 (bad server number) and -19 are left out: the outputs are not checked for
        // them. The sum of two unsigned bytes is zero only if both are.
        if (c.outputs && c.code != -50 && c.code != -19) {
            EXPECT_EQ(st + kst, 0) << c.what;
        }
    }
    // The last case leaves 77 behind; it is removed before the teardown closes the handle.
    shm_store(b.retval, 0);
}

// The counterpart of the refused cases: values right at the limits must get through the library,
// which shows in an answer from the server. A good write answers 2, a good word fetch 0 and a good
// byte fetch 1.
TEST_F(ClientChecks, EdgeArgumentsReachTheServer)
{
    unsigned char h = open_handle();
    struct edge_case {
        const char* what;
        job_call call;
        int code;  // the server's answer
    };
    // Word 32766 starts at byte 65532, so the "last word" case and the case of 65532 + 2 bytes
    // reach the same place in the two units. Km bit 7 is the highest that may go with a km byte.
    const std::vector<edge_case> cases = {
        {"km bit 7 with a km byte", [](unsigned char h) { return qxm_write(0, h, data, 'D', 2, 0, 1, 0, 7, 0, 5, &st, &kst); }, 2},
        {"km none", [](unsigned char h) { return qxm_write(0, h, data, 'D', 2, 0, 1, 255, 15, 0, 5, &st, &kst); }, 2},
        {"last word", [](unsigned char h) { return qxm_write(0, h, data, 'D', 2, 32766, 1, 255, 15, 0, 5, &st, &kst); }, 2},
        {"32767 words", [](unsigned char h) { return qxm_fetch(0, h, data, 'D', 2, 0, 32767, 255, 15, 0, 5, &st, &kst); }, 0},
        {"bytes 65532 + 2", [](unsigned char h) { return qx7m_write(0, h, data, 'D', 2, 65532, 2, 0, 5); }, 2},
        {"bytes 65534 at 0", [](unsigned char h) { return qx7m_fetch(0, h, data, 'D', 2, 0, 65534, 0, 5); }, 1},
        // Accepted by the library, refused by the simulator's own limits.
        {"bytes start 65533", [](unsigned char h) { return qx7m_fetch(0, h, data, 'D', 2, 65533, 1, 0, 5); }, -6},
        // The simulator's last failing limit is the one that counts.
        {"bytes 65533 + 2", [](unsigned char h) { return qx7m_fetch(0, h, data, 'D', 2, 65533, 2, 0, 5); }, -8},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(h), c.code) << c.what;
}

TEST_F(ClientChecks, LowestDbComesFromTheRcFile)
{
    temp_dir d;
    // The second rc-file names the simulator's own rc-file as its key, so server 1 attaches to the
    // same segment but with its own setting for DB 0.
    std::string rc0 = d.write("db0.rc", "SHMNAME " + sim_.rc_file() + "\nENABLE_DB0 ON\n");
    ASSERT_EQ(qx512m_open_shm(1, rc0.c_str(), -1), 0);
    int h = qx512m_open_auftr(1, 0, 5);
    ASSERT_GE(h, 0);
    // DB 0 passes the library; the simulator has no DB 0 on CPU 0.
    EXPECT_EQ(qx7m_fetch(1, static_cast<unsigned char>(h), data, 'D', 0, 0, 2, 0, 5), -23);
    EXPECT_EQ(qx512m_close_shm(1, 5), 0);
}

TEST_F(ClientChecks, BlockTakenBackByTheServerIsLeftAlone)
{
    // Server 1: the same simulator, job blocks released after 1 s unused.
    ASSERT_EQ(qx512m_open_shm(1, sim_.rc_file().c_str(), 1), 0);
    int h = qx512m_open_auftr(1, 0, 5);
    ASSERT_GE(h, 0);
    // The block is looked up while the handle still owns it; the handle alone does not tell later
    // which block it was.
    auto* seg = static_cast<shm_segment*>(getserver(1)->segment);
    auftr_block& b = seg->blocks[getserver(1)->handles[h].job_block];
    // No job is started, so the block stays unused until the server marks it free.
    ASSERT_TRUE(wait_until([&] { return shm_load(b.command) == CMD_FREE; }, 5000));

    unsigned char uh = static_cast<unsigned char>(h);
    // The count of 0 would give -7 on a block still held. The answer -13 shows that ownership is
    // checked before the arguments, and the count error is not written to retval either.
    EXPECT_EQ(qxm_write_strt(1, uh, data, 'D', 10, 0, 0, 255, 15, 0, 2, &st, &kst), -13);
    EXPECT_EQ(qxm_fetch(1, uh, data, 'D', 10, 0, 1, 255, 15, 0, 2, &st, &kst), -13);
    EXPECT_EQ(qxm_control2(1, uh, nullptr, &st, &kst, 0), -13);
    // A free block may be given to another program at any time, so the refused calls must leave
    // its command, retval and access mark as they were.
    EXPECT_EQ(shm_load(b.command), CMD_FREE);
    EXPECT_EQ(shm_load(b.retval), 0);
    EXPECT_EQ(shm_load(b.caccess), 0);
    // Closing gives the handle up without touching the block.
    EXPECT_EQ(qx512m_close_auftr(1, uh, 2), 0);
    EXPECT_EQ(getserver(1)->handles[h].job_block, -1);
    EXPECT_EQ(shm_load(b.command), CMD_FREE);
    EXPECT_EQ(qx512m_close_shm(1, 2), 0);
}

// Here the block is lost in the middle of a call, not before it: each kind of call begins while
// the block is still busy and has to notice that the server took it away.
TEST_F(ClientChecks, BlockTakenBackWhileACallWaitsEndsTheCall)
{
    // Server 1: the same simulator, job blocks released after 1 s unused.
    ASSERT_EQ(qx512m_open_shm(1, sim_.rc_file().c_str(), 1), 0);
    // The time-out of 6 s is well above the 1 s after which the server takes a block back, so the
    // call ends because of the lost block and not because its time is up.
    const std::pair<const char*, job_call> cases[] = {
        {"write", [](unsigned char h) { return qxm_write(1, h, data, 'D', 10, 0, 1, 255, 15, 0, 6, &st, &kst); }},
        {"fetch", [](unsigned char h) { return qx7m_fetch(1, h, data, 'D', 10, 0, 2, 0, 6); }},
        {"poll", [](unsigned char h) { return qxm_poll(1, h, data, 'D', 10, 0, 1, 255, 15, 0, 6, &st, &kst, 100); }},
        {"set time", [](unsigned char h) { return qx7m_set_time_strt(1, h, 'D', 10, 0, 1, 0, 6); }},
    };
    auto* seg = static_cast<shm_segment*>(getserver(1)->segment);
    for (const auto& [what, call] : cases) {
        // Each case needs a handle of its own, because the block of the one before has been taken
        // back.
        int h = qx512m_open_auftr(1, 0, 5);
        ASSERT_GE(h, 0) << what;
        unsigned char uh = static_cast<unsigned char>(h);
        auftr_block& b = seg->blocks[getserver(1)->handles[h].job_block];
        // A clock job is never served by the simulator: the call waits for
        // an idle block until the server takes the block back.
        ASSERT_EQ(qx7m_set_time_strt(1, uh, 'D', 10, 0, 7, 0, 5), 0) << what;
        EXPECT_EQ(call(uh), -13) << what;
        EXPECT_EQ(shm_load(b.command), CMD_FREE) << what;
        // A call that gives up must not leave its access mark on a block that is no longer its
        // own.
        EXPECT_EQ(shm_load(b.caccess), 0) << what;
        EXPECT_EQ(qx512m_close_auftr(1, uh, 2), 0) << what;
    }
    EXPECT_EQ(qx512m_close_shm(1, 2), 0);
}

TEST_F(ClientChecks, ThirtyThirdHandleIsRefusedBeforeTheMailbox)
{
    // Handles are given out in rising order from 0, so the loop fills every place up to 31.
    for (int i = 0; i < QX512_MAX_HANDLES; ++i) ASSERT_EQ(qx512m_open_auftr(0, 0, 5), i);
    auto* seg = sim_.segment();
    // With the mailbox held by a made-up pid, an open that tried to get it could not succeed; -20
    // therefore comes from the full handle table alone. The mailbox is released again before the
    // closing calls.
    shm_store(seg->hdr.request_pid, 4242);  // a mailbox nobody could get now
    EXPECT_EQ(qx512m_open_auftr(0, 0, 5), -20);
    shm_store(seg->hdr.request_pid, 0);
    EXPECT_EQ(qx512m_close_auftr(0, 31, 5), 0);
    // Closing a handle twice is no error; only a number outside the table, such as 32, is refused.
    EXPECT_EQ(qx512m_close_auftr(0, 31, 5), 0);  // closed already
    EXPECT_EQ(qx512m_close_auftr(0, 32, 5), -16);
    EXPECT_EQ(qx512m_close_auftr(11, 0, 5), -50);
}

TEST_F(ClientChecks, OpenWithoutFreeJobBlockIsMinus21)
{
    auto* seg = sim_.segment();
    // Every block looks taken to the server, as if other programs held them.
    std::vector<int> faked;
    // Only blocks that were free are changed and remembered, so the restoring loop below does not
    // free a block that somebody really holds.
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        if (shm_load(seg->blocks[i].command) != CMD_FREE) continue;
        shm_store(seg->blocks[i].command, CMD_IDLE);
        faked.push_back(i);
    }
    EXPECT_EQ(qx512m_open_auftr(0, 0, 5), -21);
    // The failed open must not keep its place in the handle table: the retry at the end gets
    // handle 0 again.
    EXPECT_EQ(getserver(0)->handles[0].job_block, -1);
    // The mailbox must be given back after a refusal too, or no other program could open a job
    // block.
    EXPECT_TRUE(wait_until([&] { return shm_load(seg->hdr.request_pid) == 0; }, 2000));
    for (int i : faked) shm_store(seg->blocks[i].command, CMD_FREE);
    EXPECT_EQ(qx512m_open_auftr(0, 0, 5), 0);
}

TEST_F(ClientChecks, EveryCallRefusesBadServerNumbers)
{
    // The remaining arguments are partly bad as well, such as handle 100 for qxm_control2: the
    // server number is checked first, before anything is looked up through it.
    for (int server : {-1, 10}) {
        unsigned char k;
        EXPECT_EQ(qx512m_close_shm(server, 1), -50);
        EXPECT_EQ(qx7m_close_shm(server, 1), -50);
        EXPECT_EQ(qx512m_open_auftr(server, 0, 1), -50);
        EXPECT_EQ(qx7m_open_task(server, 1), -50);
        EXPECT_EQ(qx7m_close_task(server, 0, 1), -50);
        EXPECT_EQ(qxm_control(server, 0, &k, &st, &kst, 0), -50);
        EXPECT_EQ(qxm_control2(server, 100, &k, &st, &kst, 0), -50);
        EXPECT_EQ(qx7m_control(server, 0, &k), -50);
        EXPECT_EQ(qx7m_set_time_strt(server, 0, 'D', 10, 0, 1, 0, 1), -50);
        EXPECT_EQ(qx7m_write(server, 0, data, 'D', 10, 0, 2, 0, 1), -50);
        EXPECT_EQ(getserver(server), nullptr);
    }
}

}  // namespace
