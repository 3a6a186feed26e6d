// S7-COM links end to end: client library, real qxtcp_server, our S7 PLC
// emulator on port 102. The emulator's trace shows every S7 job it got.
#include <sstream>
#include <string>
#include <vector>

#include "iso_fixture.h"
#include "result_codes.h"

namespace {

using TcpS7 = IsoTest;

std::vector<unsigned char> ramp(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed + i * 5);
    return v;
}

std::string job_line(const char* what, int db, int byte, int count)
{
    return std::string(what) + " db=" + std::to_string(db) + " bit=" + std::to_string(byte * 8) +
           " count=" + std::to_string(count) + " ";
}

struct split_case {
    const char* name;
    std::vector<std::string> knobs;
    bool write;
    int start, count;
    std::vector<int> chunks;  // bytes of each S7 job, in order
    const char* asked;        // the setup request's PDU size
};

TEST_F(TcpS7, JobsAreSplitByTheNegotiatedPduAndCarryEveryByte)
{
    const split_case cases[] = {
        {"pdu 240 read", {"--pdu-max", "240"}, false, 2, 500, {222, 222, 56}, "asked=480 offered=240"},
        {"pdu 480 write", {}, true, 0, 1000, {452, 452, 96}, "asked=480 offered=480"},
        {"short read asked again", {"--short-read", "100"}, false, 10, 300, {300, 200, 100}, "asked=480"},
        {"tpdu 256", {"--tpdu", "256"}, false, 0, 300, {231, 69}, "asked=249 offered=249"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop_link();
        start_link(true, c.knobs);
        ASSERT_TRUE(server->wait_connected(0)) << server->process().output() << trace();
        EXPECT_EQ(traced(c.asked), 1) << trace();
        unsigned char h = open_handle();
        const auto data = ramp(static_cast<size_t>(c.count), 9);
        if (c.write) {
            ASSERT_EQ(qx7m_write(0, h, data.data(), 'D', 10, c.start, c.count, 0, 10), RET_WRITE_DONE) << trace();
            const auto held = plc->dump(10);
            ASSERT_EQ(held.size(), 2000u);
            EXPECT_EQ(std::vector<unsigned char>(held.begin() + c.start, held.begin() + c.start + c.count), data);
        } else {
            std::vector<unsigned char> back(static_cast<size_t>(c.count) + 1, 0xEE);
            ASSERT_EQ(qx7m_fetch(0, h, back.data(), 'D', 10, c.start, c.count, 0, 10), RET_FETCH_DONE) << trace();
            const auto want = plc_pattern(10, 2000);
            EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.end() - 1),
                      std::vector<unsigned char>(want.begin() + c.start, want.begin() + c.start + c.count));
            EXPECT_EQ(back.back(), 0xEE);
        }
        int at = c.start;
        for (int n : c.chunks) {
            const int got = c.knobs.size() == 2 && c.knobs[0] == "--short-read" ? 100 : n;
            EXPECT_EQ(traced(job_line(c.write ? "WRITE" : "READ", 10, at, n)), 1) << at << " " << n << "\n" << trace();
            at += got;
        }
        EXPECT_EQ(traced(c.write ? "WRITE" : "READ"), static_cast<int>(c.chunks.size())) << trace();
    }
}

TEST_F(TcpS7, ItemCodesEndTheJobAndKeepTheConnection)
{
    start_link(true);
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    std::vector<unsigned char> buf(4096, 0);
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 99, 0, 10, 0, 10), RET_NO_SUCH_DB);
    EXPECT_EQ(qx7m_write(0, h, buf.data(), 'D', 10, 1990, 20, 0, 10), RET_BEYOND_DB);
    // DB numbers above 255 go out on S7 links; above 60999 they never do.
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 300, 0, 10, 0, 10), RET_NO_SUCH_DB);
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 61000, 0, 10, 0, 10), RET_BAD_DB);
    EXPECT_EQ(traced("db=61000"), 0);
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 10, 0, 10), RET_FETCH_DONE);
    EXPECT_EQ(traced("CR "), 1) << trace();
    // Larger than a fetch/write header allows, carried as many S7 jobs.
    std::vector<unsigned char> big(65534, 0);
    EXPECT_EQ(qx7m_fetch(0, h, big.data(), 'D', 20, 0, 65534, 0, 30), RET_FETCH_DONE);
    EXPECT_EQ(big, plc_pattern(20, 65534));
    EXPECT_EQ(traced("READ db=20 "), (65534 + 461) / 462);
}

TEST_F(TcpS7, ClockSettingGoesOutAsAWriteOfTenBytes)
{
    start_link(true);
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    ASSERT_EQ(qx7m_set_time_strt(0, h, 'D', 10, 100, 0, 0, 10), 0);
    unsigned char kind = 0;
    int rc = 0;
    EXPECT_TRUE(wait_until([&] { return (rc = qx7m_control(0, h, &kind)) != 0; }, 10000));
    EXPECT_EQ(rc, RET_WRITE_DONE);
    EXPECT_EQ(traced(job_line("WRITE", 10, 100, 10)), 1) << trace();
    const auto held = plc->dump(10);
    ASSERT_EQ(held.size(), 2000u);
    EXPECT_EQ(held[108], 0x00);
    EXPECT_EQ(held[109], 0x01);
}

TEST_F(TcpS7, ASetupAnswerOf50BytesIsRefusedAndTheLinkReconnects)
{
    start_link(true, {"--pdu-offer", "50"});
    EXPECT_TRUE(wait_traced("SETUP ", 2, 20000)) << trace();
    EXPECT_GE(traced("CR "), 2);
    const link_status_entry& e = server->segment()->hdr.link_status[0];
    EXPECT_NE(shm_load(e.write_conn_state), 100);
    unsigned char h = open_handle();
    std::vector<unsigned char> buf(10, 0);
    EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 10, 0, 10), RET_NO_CONNECTION);
    EXPECT_EQ(traced("READ"), 0);
}

}  // namespace

namespace {

struct fault_case {
    const char* name;
    std::vector<std::string> knobs;
    int code;
    bool reconnects;  // the stream is no longer trusted: a new connection follows
    bool setup_too;   // the setup answer is spoilt as well: the link never comes up
};

TEST_F(TcpS7, FaultyAnswersEndTheJobWithTheirCode)
{
    const fault_case cases[] = {
        {"wrong reference", {"--wrong-ref"}, RET_NO_CONNECTION, true, true},
        {"wrong message type", {"--answer-type", "2"}, RET_NO_CONNECTION, true, true},
        {"other item code", {"--item-rc", "03"}, RET_S7_ERROR, false, false},
        {"no answer", {"--mute-after", "3"}, RET_ACK_TIMEOUT, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop_link();
        start_link(true, c.knobs);
        if (c.setup_too)
            EXPECT_TRUE(wait_traced("SETUP ", 2, 20000)) << trace();
        else
            ASSERT_TRUE(server->wait_connected(0)) << server->process().output() << trace();
        unsigned char h = open_handle();
        std::vector<unsigned char> buf(100, 0);
        EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, 100, 0, 20), c.code) << trace();
        if (c.reconnects)
            EXPECT_TRUE(wait_traced("CR ", 2, 20000)) << trace();
        else
            EXPECT_EQ(traced("CR "), 1) << trace();
    }
}

}  // namespace

namespace {

// A PLC whose answers trickle in: the job ends with the time-out of its
// answers and the connection is made anew.
struct trickle_case {
    const char* name;
    std::vector<std::string> knobs;
    int count;
    int reads;  // read requests the PLC got in the end; -1: any
};

TEST_F(TcpS7, TricklingAnswersEndTheJobWithinItsTime)
{
    const trickle_case cases[] = {
        // Header after 1.2 s, the rest 1.2 s later: the answer as a whole is late.
        {"one answer past 2000 ms", {"--answer-pause", "1200"}, 1200, 1},
        // Each answer in time, but ten of them for one request's worth of data.
        {"short answers past the job's time", {"--short-read", "10", "--answer-pause", "300"}, 100, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop_link();
        start_link(true, c.knobs);
        ASSERT_TRUE(server->wait_connected(0)) << server->process().output() << trace();
        unsigned char h = open_handle();
        std::vector<unsigned char> buf(static_cast<size_t>(c.count), 0);
        EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 10, 0, c.count, 0, 30), RET_ACK_TIMEOUT) << trace();
        EXPECT_TRUE(wait_traced("CR ", 2, 20000)) << trace();
        if (c.reads >= 0) {
            EXPECT_EQ(traced("READ db=10"), c.reads) << trace();
        }
    }
}

TEST_F(TcpS7, OneJobAtATimePriorityFirst)
{
    start_link(true);
    ASSERT_TRUE(server->wait_connected(0));
    const unsigned char h1 = open_handle(), h2 = open_handle(), h3 = open_handle();
    std::vector<unsigned char> big(20000, 0), small(10, 0x33), prio(10, 0x44);
    // A fetch of many S7 jobs, then a write and a priority write behind it.
    ASSERT_EQ(qx7m_fetch_strt(0, h1, big.data(), 'D', 20, 0, 20000, 0, 20), 0);
    ASSERT_EQ(qx7m_write_strt(0, h2, small.data(), 'D', 10, 0, 10, 0, 20), 0);
    ASSERT_EQ(qx7m_write_prio_strt(0, h3, prio.data(), 'D', 10, 20, 10, 0, 20), 0);
    unsigned char kind = 0;
    int r1 = 0, r2 = 0, r3 = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            if (!r1) r1 = qx7m_control(0, h1, &kind);
            if (!r2) r2 = qx7m_control(0, h2, &kind);
            if (!r3) r3 = qx7m_control(0, h3, &kind);
            return r1 && r2 && r3;
        },
        20000));
    EXPECT_EQ(r1, RET_FETCH_DONE);
    EXPECT_EQ(r2, RET_WRITE_DONE);
    EXPECT_EQ(r3, RET_WRITE_DONE);
    // The trace holds the S7 jobs in the order they came: the reads of the
    // fetch are never interleaved with a write.
    std::istringstream in(trace());
    std::string order;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" READ db=20") != std::string::npos && (order.empty() || order.back() != 'R')) order += 'R';
        if (line.find(" WRITE db=10 bit=160 ") != std::string::npos) order += 'P';
        if (line.find(" WRITE db=10 bit=0 ") != std::string::npos) order += 'W';
    }
    // A priority job goes before normal ones that wait, never into a running one.
    EXPECT_TRUE(order == "RPW" || order == "PRW" || order == "PWR") << order << "\n" << trace();
}

}  // namespace

namespace {

TEST_F(TcpS7, AJobOfCount0CompletesWithoutARequest)
{
    start_link(true);
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    auftr_block& b = server->segment()->blocks[getserver(0)->handles[h].job_block];
    // No client call sends a count of 0: the test fills the block as a client would.
    for (const uint8_t cmd : {CMD_FETCH, CMD_WRITE}) {
        SCOPED_TRACE(static_cast<int>(cmd));
        b.db_nr = 10;
        b.start = 4;
        b.count = 0;
        b.rcpu = 0;
        shm_store(b.retval, int8_t{0});
        shm_store(b.command, cmd);
        ASSERT_TRUE(wait_until([&] { return shm_load(b.retval) != 0; }, 10000));
        EXPECT_EQ(shm_load(b.retval), cmd == CMD_FETCH ? RET_FETCH_DONE : RET_WRITE_DONE);
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.kstatus, 0);
    }
    EXPECT_EQ(traced("READ"), 0) << trace();
    EXPECT_EQ(traced("WRITE"), 0) << trace();
    // The link is not suspected: no new connection.
    EXPECT_EQ(traced("CR "), 1) << trace();
}

TEST_F(TcpS7, TheLinkStatusEntryTellsWhenTheLinkCameUp)
{
    start_link(true);
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    const link_status_entry& e = server->segment()->hdr.link_status[0];
    EXPECT_TRUE(wait_until([&] { return shm_load(e.time_up) > 0; }, 10000));
    EXPECT_EQ(shm_load(e.time_down), 0);
}

}  // namespace
