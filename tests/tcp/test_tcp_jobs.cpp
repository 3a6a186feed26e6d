// qxtcp_server end to end: client library, real server, real emulator on
// loopback. Wire bytes are compared with the request header table.
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "result_codes.h"
#include "segment_wake.h"
#include "tcp_fixture.h"

namespace {

using TcpJobs = TcpTest;

// Sends jobs through the client library to a running server process, which turns them into
// telegrams for an emulated PLC; the tests compare return codes, the data read back and the
// emulator's log. A typical test starts the link, waits until it is connected and opens a handle,
// whose job block in the shared segment is written directly where no client call fits. A link has
// one fetch and one write connection, so two CONNECT lines mean that neither was made again. The
// test bytes rise by 3 from a seed and wrap at 256, so shifted or mixed-up data show.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 3);
    return v;
}

TEST_F(TcpJobs, S5RoundTripCountsWordsOnTheWire)
{
    start_link({});
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    const auto data = pattern(20, 11);
    unsigned char st = 0, kst = 0;
    // 20 bytes from byte 10 of DB 5: start word 5, 10 words.
    EXPECT_EQ(qxm_write(0, h, data.data(), 'D', 5, 5, 10, no_km_byte, no_km_bit, 0, 10, &st, &kst), RET_WRITE_DONE);
    std::vector<uint8_t> back(20, 0);
    // qxm_fetch reports success as 0, whereas qx7m_fetch in the S7 tests returns RET_FETCH_DONE;
    // the writes of both families return RET_WRITE_DONE.
    EXPECT_EQ(qxm_fetch(0, h, back.data(), 'D', 5, 5, 10, no_km_byte, no_km_bit, 0, 10, &st, &kst), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(plc->count(wire_request(false, 5, 5, 10)), 1) << plc->log();
    EXPECT_EQ(plc->count(wire_request(true, 5, 5, 10)), 1) << plc->log();
    // The server keeps one status entry for each CPU number in the segment header. Entry 0 has
    // counted one job in each direction, while entry 1, for which no PLC is defined, shows link
    // kind 255.
    const link_status_entry& e = server->segment()->hdr.link_status[0];
    EXPECT_EQ(shm_load(e.link_kind), 0);
    EXPECT_EQ(shm_load(e.fetch_jobs), 1u);
    EXPECT_EQ(shm_load(e.write_jobs), 1u);
    EXPECT_GT(shm_load(e.time_up), 0);
    EXPECT_EQ(shm_load(server->segment()->hdr.link_status[1].link_kind), 255);
    EXPECT_NE(server->process().output().find(" [10] initializing CPU 0 to \"127.0.0.2\""), std::string::npos);
}

TEST_F(TcpJobs, S7RoundTripCountsBytesAndCarries4096)
{
    start_link({"--s7"}, true);
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    const auto small = pattern(20, 3);
    // In S7 mode the caller gives bytes: start 10 goes out unchanged, and the count of 20 bytes
    // becomes 10 words in the request header, as the check on the log below shows.
    EXPECT_EQ(qx7m_write(0, h, small.data(), 'D', 5, 10, 20, 0, 10), RET_WRITE_DONE);
    std::vector<uint8_t> back(20, 0);
    EXPECT_EQ(qx7m_fetch(0, h, back.data(), 'D', 5, 10, 20, 0, 10), RET_FETCH_DONE);
    EXPECT_EQ(back, small);
    EXPECT_EQ(plc->count(wire_request(true, 5, 10, 10)), 1) << plc->log();
    const auto big = pattern(4096, 7);
    // Start 4096 and count 4096 are still accepted; the header then carries 2048 words. The
    // refused cases of the next test lie one even step above both values.
    EXPECT_EQ(qx7m_write(0, h, big.data(), 'D', 200, 4096, 4096, 0, 10), RET_WRITE_DONE);
    std::vector<uint8_t> big_back(4096, 0);
    EXPECT_EQ(qx7m_fetch(0, h, big_back.data(), 'D', 200, 4096, 4096, 0, 10), RET_FETCH_DONE);
    EXPECT_EQ(big_back, big);
    EXPECT_EQ(plc->count(wire_request(true, 200, 4096, 2048)), 1) << plc->log();
}

TEST_F(TcpJobs, LimitsOfTheRequestHeaderRefuseWithoutATelegram)
{
    start_link({"--s7"}, true);
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    struct limit_case {
        // Each row breaks a single rule and keeps the other values valid, so the code returned can
        // only come from that rule. For example, DB 5 with start 10 is fine, and only the count of
        // 21 is odd.
        int db, start, count, code;
    } cases[] = {
        {256, 0, 2, RET_BAD_DB}, {5, 11, 2, RET_ODD_ADDRESS}, {5, 10, 21, RET_ODD_LENGTH},
        {5, 4098, 2, RET_BAD_START}, {5, 0, 4098, RET_BAD_COUNT},
    };
    // The buffer is larger than the biggest count in the table, 4098, so even a job accepted by
    // mistake would stay inside it.
    std::vector<uint8_t> buf(8192, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(qx7m_fetch(0, h, buf.data(), 'D', static_cast<unsigned short>(c.db), c.start, c.count, 0, 10), c.code)
            << c.db << " " << c.start << " " << c.count;
        EXPECT_EQ(qx7m_write(0, h, buf.data(), 'D', static_cast<unsigned short>(c.db), c.start, c.count, 0, 10), c.code)
            << c.db << " " << c.start << " " << c.count;
    }
    // Ten calls were refused, five fetches and five writes, and none of them may have reached the
    // wire.
    EXPECT_EQ(plc->count("REQ"), 0) << plc->log();
    EXPECT_EQ(server->segment()->blocks[getserver(0)->handles[h].job_block].status, 128);
}

TEST_F(TcpJobs, AccessMapOfThePlcRefusesReadsAndWrites)
{
    // The map names DB 10 with the read right only. A write to DB 10 is therefore refused, and so
    // is a read of DB 11, which the map does not name. The single request in the log is the
    // permitted fetch at the end.
    start_link({}, false, "RESTRICTED_ACCESS\nACCESS R DB 10\n");
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0);
    EXPECT_EQ(qxm_write(0, h, buf.data(), 'D', 10, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr),
              RET_NO_WRITE_RIGHT);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 11, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr),
              RET_NO_READ_RIGHT);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 10, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(plc->count("REQ"), 1) << plc->log();
}

TEST_F(TcpJobs, UndefinedCpuEndsWith31AndKstatus225)
{
    // The link made here belongs to CPU 0. The job goes to CPU 7, which has no link to wait for,
    // so the test does not wait for a connection.
    start_link({});
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0);
    // Both variables start with a value other than the expected one, 1 against 0 and 0 against
    // 225, so a call that leaves them untouched fails the test.
    unsigned char st = 1, kst = 0;
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 12, 0, 2, no_km_byte, no_km_bit, 7, 10, &st, &kst), RET_PLC_NOT_DEFINED);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kst, 225);
    // Its close job is released all the same.
    EXPECT_EQ(qx512m_close_auftr(0, h, 5), 0) << server->process().output();
}

TEST_F(TcpJobs, PollOfAnUndefinedCpuEndsWith31AndItsBlockCloses)
{
    start_link({});
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0);
    // qxm_poll only places the job and returns 0 even for an undefined CPU. The refusal arrives
    // later through qxm_control2, which gives 0 for as long as there is no result.
    ASSERT_EQ(qxm_poll(0, h, buf.data(), 'D', 12, 0, 2, no_km_byte, no_km_bit, 7, 10, nullptr, nullptr, 100), 0);
    int rc = 0;
    ASSERT_TRUE(wait_until([&] { return (rc = qxm_control2(0, h, nullptr, nullptr, nullptr, 0)) != 0; }, 10000));
    EXPECT_EQ(rc, RET_PLC_NOT_DEFINED);
    // The poll was due when it was refused; its close is released all the same.
    EXPECT_EQ(qx512m_close_auftr(0, h, 5), 0) << server->process().output();
}

TEST_F(TcpJobs, RefusedConnectionEndsJobsWith32)
{
    // The emulator refuses the connects, so the link does not come up and the test must not wait
    // for it. Both job directions have to end with the same code.
    start_link({"--fault", "refuse"});
    EXPECT_NE(server->process().output().find("      .. connecting in progress .."), std::string::npos)
        << server->process().output();
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 12, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr),
              RET_NO_CONNECTION);
    EXPECT_EQ(qxm_write(0, h, buf.data(), 'D', 12, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr),
              RET_NO_CONNECTION);
}

TEST_F(TcpJobs, ErrorNumberInTheAckKeepsTheConnection)
{
    // No side is named, so the fault count of 2 is used up by the first fetch and the first write.
    // The third job gets a regular answer over the same connections, which is why the log still
    // has just two CONNECT lines.
    start_link({"--fault", "error", "--fault-value", "10", "--fault-count", "2"});
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0);
    unsigned char st = 0, kst = 0;
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 12, 0, 2, no_km_byte, no_km_bit, 0, 10, &st, &kst), RET_PLC_ERROR);
    EXPECT_EQ(kst, 38);
    EXPECT_EQ(qxm_write(0, h, buf.data(), 'D', 12, 0, 2, no_km_byte, no_km_bit, 0, 10, &st, &kst), RET_WRITE_FAILED);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 12, 0, 2, no_km_byte, no_km_bit, 0, 10, &st, &kst), 0);
    EXPECT_EQ(plc->count("CONNECT"), 2) << plc->log();
}

// What a PLC sends wrongly, and how the job and the connection end.
struct fault_case {
    const char* name;
    std::vector<std::string> args;
    bool fetch;       // the job that meets the fault
    int code;         // its result
    int connects;     // CONNECT lines in the end (2: no reconnect)
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

class TcpFaults : public TcpTest, public ::testing::WithParamInterface<fault_case> {};

TEST_P(TcpFaults, JobResultAndReconnect)
{
    const fault_case& c = GetParam();
    std::vector<std::string> args = c.args;
    // The fault strikes once and only on the side of the tested job. A write sent again after the
    // reconnect, and the two jobs at the end, therefore meet a PLC that answers properly.
    args.insert(args.end(), {"--fault-count", "1", "--fault-side", c.fetch ? "fetch" : "write"});
    start_link(args);
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    auto data = pattern(20, 1);
    std::vector<uint8_t> buf(20, 0);
    const int r = c.fetch ? qxm_fetch(0, h, buf.data(), 'D', 2, 0, 10, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr)
                          : qxm_write(0, h, data.data(), 'D', 2, 0, 10, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr);
    EXPECT_EQ(r, c.code) << plc->log();
    // The wait gives a reconnect the time it needs; the exact count at the end of the test then
    // catches one that should not have happened.
    EXPECT_TRUE(plc->wait_count("CONNECT", c.connects, 15000)) << plc->log();
    // The link serves the next jobs.
    ASSERT_TRUE(server->wait_connected(0, 15000));
    // DB 3 instead of DB 2 makes the comparison below depend on these two jobs alone, whatever the
    // faulty job left behind.
    EXPECT_EQ(qxm_write(0, h, data.data(), 'D', 3, 0, 10, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr),
              RET_WRITE_DONE);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 3, 0, 10, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr), 0);
    EXPECT_EQ(buf, data);
    EXPECT_EQ(plc->count("CONNECT"), c.connects) << plc->log();
}

// Two connects belong to the start, so 3 means one connection was made again. A fetch with a
// broken answer fails and costs a reconnect, whereas a write with the same fault still ends as
// done. The slow answer passes at 20 ms a byte, since 16 bytes take about 320 ms; at 400 ms they
// take 6.4 s and the time-out strikes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TcpFaults,
    ::testing::Values(
        fault_case{"fetch_ack_malformed", {"--fault", "malformed"}, true, RET_FETCH_FAILED, 3},
        fault_case{"fetch_ack_wrong_opcode", {"--fault", "wrong-opcode"}, true, RET_FETCH_FAILED, 3},
        fault_case{"fetch_closed_in_the_ack", {"--fault", "close-mid"}, true, RET_FETCH_FAILED, 3},
        fault_case{"fetch_silent", {"--fault", "silent"}, true, RET_FETCH_FAILED, 3},
        fault_case{"fetch_reset", {"--fault", "reset"}, true, RET_FETCH_FAILED, 3},
        fault_case{"write_reset", {"--fault", "reset"}, false, RET_WRITE_DONE, 3},
        fault_case{"fetch_trickled_in_time", {"--fault", "trickle", "--fault-value", "20"}, true, 0, 2},
        // 16 bytes of acknowledgement at 400 ms each outlast its 5 s.
        fault_case{"fetch_trickled_past_its_time_out", {"--fault", "trickle", "--fault-value", "400"}, true,
                   RET_FETCH_FAILED, 3},
        // The write goes out once more after the reconnect.
        fault_case{"write_ack_malformed", {"--fault", "malformed"}, false, RET_WRITE_DONE, 3},
        fault_case{"write_closed_in_the_ack", {"--fault", "close-mid"}, false, RET_WRITE_DONE, 3}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(TcpJobs, MoreDataThanAskedIsNotTakenForTheNextAnswer)
{
    // The surplus comes after the data of the first fetch, so that fetch still succeeds. The
    // second one is at risk, because bytes left in the connection would stand where its
    // acknowledgement is expected.
    start_link({"--fault", "extra-data", "--fault-value", "16", "--fault-count", "1", "--fault-side", "fetch"});
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    const auto data = pattern(8, 9);
    ASSERT_EQ(qxm_write(0, h, data.data(), 'D', 4, 0, 4, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr),
              RET_WRITE_DONE);
    std::vector<uint8_t> buf(8, 0);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 4, 0, 4, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr), 0);
    EXPECT_EQ(buf, data);
    // The surplus is either drained while idle or found wrong as an ack; the data are never wrong.
    std::fill(buf.begin(), buf.end(), 0);
    // The buffer was cleared just before, so bytes left over from the first fetch cannot pass for
    // the answer to this one.
    int r = qxm_fetch(0, h, buf.data(), 'D', 4, 0, 4, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr);
    if (r == 0) {
        EXPECT_EQ(buf, data);
    } else {
        EXPECT_EQ(r, RET_FETCH_FAILED);
    }
}

TEST_F(TcpJobs, PriorityFetchIsServedNextInTurn)
{
    start_link({"--fault", "trickle", "--fault-value", "10", "--fault-count", "1", "--fault-side", "fetch"});
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char hs[5];
    for (auto& h : hs) h = open_handle();
    std::vector<std::vector<uint8_t>> bufs(5, std::vector<uint8_t>(4));
    // The first fetch is slowed down by the PLC; the others queue behind it.
    ASSERT_EQ(qxm_fetch_strt(0, hs[0], bufs[0].data(), 'D', 11, 0, 2, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr), 0);
    // The slow request must be on the wire before the others are placed. Otherwise the priority
    // job could be taken first, and the order checked below would mean nothing.
    ASSERT_TRUE(plc->wait_count("REQ fetch", 1, 5000));
    for (int k = 1; k < 4; ++k)
        ASSERT_EQ(qxm_fetch_strt(0, hs[k], bufs[k].data(), 'D', static_cast<unsigned short>(11 + k), 0, 2, no_km_byte,
                                 no_km_bit, 0, 30, nullptr, nullptr),
                  0);
    // This job is placed last, behind DB 12, 13 and 14, so only its priority can bring it to the
    // second place on the wire.
    ASSERT_EQ(qxm_fetch_prio_strt(0, hs[4], bufs[4].data(), 'D', 19, 0, 2, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr),
              0);
    for (auto h : hs) {
        int r = 0;
        ASSERT_TRUE(wait_until([&] { return (r = qxm_control2(0, h, nullptr, nullptr, nullptr, 0)) != 0; }, 15000));
        EXPECT_EQ(r, 1);
    }
    // Order on the wire: the slow one, the priority job, then the others in block order.
    std::vector<int> dbs;
    const std::string log = plc->log();
    // The DB number stands as two hex digits 37 characters after the start of the match: 0B is
    // read as 11 and 13 as 19. Stepping p on by one keeps find from returning the same line again.
    for (size_t p = 0; (p = log.find("REQ fetch", p)) != std::string::npos; ++p)
        dbs.push_back(std::stoi(log.substr(p + 37, 2), nullptr, 16));
    ASSERT_EQ(dbs.size(), 5u) << log;
    EXPECT_EQ(dbs[0], 11);
    EXPECT_EQ(dbs[1], 19);
}

TEST_F(TcpJobs, PollFetchesEveryPeriod)
{
    start_link({});
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(6, 0);
    ASSERT_EQ(qxm_poll(0, h, buf.data(), 'D', 6, 1, 3, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr, 100), 0);
    int got = 0;
    // qxm_control2 returns 3 when a poll has delivered data, and the counter rises only then
    // because && stops at the first false operand. The log may hold more than three requests,
    // since the poll goes on while the test counts.
    ASSERT_TRUE(wait_until([&] { return qxm_control2(0, h, nullptr, nullptr, nullptr, 0) == 3 && ++got >= 3; }, 10000));
    EXPECT_GE(plc->count(wire_request(true, 6, 1, 3)), 3) << plc->log();
}

TEST_F(TcpJobs, LifeTelegramsOnBothConnectionsWhileIdle)
{
    start_link({}, false, "LIFE_TEL 2\n");
    ASSERT_TRUE(server->wait_connected(0));
    // A life telegram is a request with DB, start and length all 0. Waiting for two in each
    // direction shows that they are repeated and that both connections get them.
    EXPECT_TRUE(plc->wait_count(wire_request(true, 0, 0, 0), 2, 10000)) << plc->log();
    EXPECT_TRUE(plc->wait_count(wire_request(false, 0, 0, 0), 2, 10000)) << plc->log();
    // Their acknowledgements are never taken for a job's answer.
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0), data = pattern(4, 5);
    EXPECT_EQ(qxm_write(0, h, data.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr), RET_WRITE_DONE);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(buf, data);
    // Still two connects: neither the life telegrams nor the jobs between them made the server
    // drop a connection.
    EXPECT_EQ(plc->count("CONNECT"), 2) << plc->log();
}

TEST_F(TcpJobs, LifeTel1IsKeepAliveWithoutTelegrams)
{
    start_link({}, false, "LIFE_TEL 1\n");
    ASSERT_TRUE(server->wait_connected(0));
    // With this setting the server leaves the check of an idle connection to the kernel's TCP
    // keep-alive. The one request in the log is therefore the fetch below.
    EXPECT_NE(server->process().output().find("setsockopt(..SO_KEEPALIVE) = 0 errno = 0"), std::string::npos)
        << server->process().output();
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(plc->count("REQ"), 1) << plc->log();
}

// A free port pair on this machine (bound and released at once).
int free_port_pair()
{
    // A try that cannot start its emulator is skipped, and the next one begins with a new
    // directory. After 50 failed tries the result is 0, which the caller must treat as no port
    // found.
    for (int tries = 0; tries < 50; ++tries) {
        temp_dir d;
        plc_emulator probe(d, "probe", "127.0.0.9");
        if (!probe.start()) continue;
        const int p = probe.port();
        probe.stop();
        return p;
    }
    return 0;
}

TEST_F(TcpJobs, LocalPortsBindBothConnections)
{
    const int local = free_port_pair();
    ASSERT_GT(local, 0);
    // One configured number serves two connections: the write connection leaves from that port and
    // the fetch connection from the next one, so 40000 would give 40000 and 40001.
    start_link({}, false, "LOCAL_PORT " + std::to_string(local) + "\n");
    ASSERT_TRUE(server->wait_connected(0));
    // The server is connected once the kernel has the connection; the PLC logs it when it accepts.
    EXPECT_TRUE(plc->wait_count("CONNECT write from " + std::to_string(local), 1, 15000)) << plc->log();
    EXPECT_TRUE(plc->wait_count("CONNECT fetch from " + std::to_string(local + 1), 1, 15000)) << plc->log();
    EXPECT_EQ(plc->count("CONNECT"), 2) << plc->log();
}

TEST_F(TcpJobs, PlcDownDoesNotStopTheOther)
{
    // CPU 1 gets an emulator of its own that refuses connects, next to the working CPU 0. The test
    // then addresses CPU 1, 0 and 2 in turn to show that the jobs of CPU 0 complete all the same.
    plc_emulator down(dir, "plc1", "127.0.0.3", {"--fault", "refuse"});
    ASSERT_TRUE(down.start());
    // CPU 2 runs S7 communication, which this server does not carry yet.
    const std::string s7com = "IPBLOCK 2 BEGIN\nPLC_NAME 127.0.0.3\nSIMATIC_TYPE S7\nLINK_TYPE S7-COM\n"
                              "MODE FETCH_WRITE\nLOCAL_S7_TSAP 01 00\nREMOTE_S7_TSAP 03 02\nEND\n";
    start_link({}, false, "", plc_block(1, down, false) + s7com);
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0), data = pattern(4, 2);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 1, 10, nullptr, nullptr),
              RET_NO_CONNECTION);
    EXPECT_EQ(qxm_write(0, h, data.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr), RET_WRITE_DONE);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(buf, data);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 2, 10, nullptr, nullptr),
              RET_NO_CONNECTION);
    EXPECT_EQ(qxm_write(0, h, data.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 2, 10, nullptr, nullptr),
              RET_NO_CONNECTION);
    // The entries show the kind of link, not whether it is up: 2 for the S7-COM block, 0 for the
    // TCP link of CPU 1, although jobs for both end with RET_NO_CONNECTION.
    EXPECT_EQ(server->segment()->hdr.link_status[2].link_kind, 2);
    EXPECT_EQ(server->segment()->hdr.link_status[1].link_kind, 0);
    EXPECT_NE(shm_load(server->segment()->hdr.link_status[1].fetch_conn_state), 100);
}

TEST_F(TcpJobs, PlcConnectedLaterIsAnnouncedOnce)
{
    // The emulator starts after the server: the first connects are refused.
    plc = std::make_unique<plc_emulator>(dir, "plc0", "127.0.0.4");
    // This first run only yields a port number. The emulator is stopped again, and the server gets
    // that address while nobody listens there.
    ASSERT_TRUE(plc->start());
    const int port = plc->port();
    plc->stop();
    server = std::make_unique<tcp_server>(dir, "SEQUENCIAL_CONNECT\n" + plc_block(0, *plc, false));
    ASSERT_TRUE(server->start()) << server->process().output();
    EXPECT_NE(server->process().output().find(" [10] connecting to the PLCs sequencially .."), std::string::npos);
    EXPECT_NE(server->process().output().find("      .. no connection ..trying to connect later .."), std::string::npos);
    // The second emulator must take the port already written into the server's configuration. It
    // can, because the first one was stopped before the server started.
    plc = std::make_unique<plc_emulator>(dir, "plc0", "127.0.0.4",
                                         std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_TRUE(plc->start());
    ASSERT_TRUE(server->wait_connected(0, 20000)) << server->process().output();
    ASSERT_TRUE(wait_until([&] { return server->process().output().find(" [10] CPU 0 now connected") != std::string::npos; },
                           5000));
    // If the first and the last place of the message are the same, it was printed once. The wait
    // above has already made sure that it is there at all.
    const std::string out = server->process().output();
    EXPECT_EQ(out.find(" [10] CPU 0 now connected"), out.rfind(" [10] CPU 0 now connected"));
}

TEST_F(TcpJobs, FailedFetchMakesTheWriteConnectionReconnectWhenIdle)
{
    start_link({"--fault", "malformed", "--fault-count", "1", "--fault-side", "fetch"});
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    std::vector<uint8_t> buf(4, 0);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 12, 0, 2, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr),
              RET_FETCH_FAILED);
    // The count of 2 includes the connect at the start, so it stands for one reconnect. The fetch
    // side gets 15 s for it, the write side 45 s, because its idle time must pass first.
    EXPECT_TRUE(plc->wait_count("CONNECT fetch", 2, 15000)) << plc->log();
    // The write connection follows once it has been idle for 30 s.
    EXPECT_TRUE(plc->wait_count("CONNECT write", 2, 45000)) << plc->log();
}

TEST(TcpStart, NoPlcDefinedStopsTheStart)
{
    temp_dir dir;
    // The block names a link type but no PLC, so no usable definition remains. The server has to
    // end by itself with status 1, and its start must be reported as failed.
    tcp_server server(dir, "IPBLOCK 1 BEGIN\nLINK_TYPE TCP\nEND\n");
    EXPECT_FALSE(server.start(2000));
    EXPECT_EQ(server.process().wait_exit(10000), 1);
    EXPECT_NE(server.process().output().find("[11b] no valid IPNAME definition in rc-file, nothing to do,shutdown"),
              std::string::npos)
        << server.process().output();
}

TEST(TcpStart, InfoShowsSixteenLinksAndTheExampleIsGood)
{
    temp_dir dir;
    // With -v the server prints its limits and what it makes of the rc file, then ends. Its exit
    // status is 255 even for a good file, so the output has to show whether the example was
    // accepted.
    run_result r = run_program(std::string(QX_BIN_DIR) + "/qxtcp_server",
                               {"-v", std::string(QX_SOURCE_DIR) + "/examples/tcp.rc"}, 20000, dir.path());
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_NE(r.output.find("Maximum count of connections between server and plc(s):16"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("definitions block for PLC 0 accepted"), std::string::npos) << r.output;
}

}  // namespace

namespace {

TEST_F(TcpJobs, ClockRecordJobWritesFiveWordsEndingIn0001)
{
    start_link({});
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h = open_handle();
    shm_segment* seg = server->segment();
    auftr_block& b = seg->blocks[getserver(0)->handles[h].job_block];
    // No client call writes command 4: the test fills the block as a client would.
    const int32_t mode = 0;
    // ptr is the offset of the block's data area within shm_data; the job finds its mode there as
    // a 32-bit integer.
    std::memcpy(seg->shm_data + b.ptr, &mode, sizeof mode);
    b.db_nr = 20;
    b.start = 0;
    b.count = 10;
    b.rcpu = 0;
    b.retval = 0;
    // The command is stored last because it hands the block to the server, so the parameters must
    // be complete by then. The result field was set to 0 before, so that the wait below cannot end
    // on an old value.
    shm_store(b.command, 4);
    ASSERT_TRUE(wait_until([&] { return shm_load(b.retval) != 0; }, 10000));
    EXPECT_EQ(shm_load(b.retval), RET_WRITE_DONE);
    EXPECT_EQ(plc->count(wire_request(false, 20, 0, 5)), 1) << plc->log();
    const std::string log = plc->log();
    const size_t p = log.find("DATA write ");
    ASSERT_NE(p, std::string::npos) << log;
    // The marker is 11 characters long, so the text taken runs from behind it to the end of the
    // line.
    const std::string data = log.substr(p + 11, log.find('\n', p) - p - 11);
    // Ten bytes give 20 hex digits and nine spaces between them, 29 characters in all. The last
    // five are the two bytes of the fifth word.
    EXPECT_EQ(data.size(), 10u * 3 - 1) << data;
    EXPECT_EQ(data.substr(data.size() - 5), "00 01") << data;
}

}  // namespace

namespace {

TEST_F(TcpJobs, WriteGoesOnWhileAFetchWaitsForItsAnswer)
{
    start_link({"--fault", "silent", "--fault-count", "1", "--fault-side", "fetch"});
    ASSERT_TRUE(server->wait_connected(0));
    // Each handle has one job block, so two jobs under way at the same time need two handles.
    unsigned char hf = open_handle(), hw = open_handle();
    std::vector<uint8_t> buf(4, 0), data = pattern(4, 8);
    ASSERT_EQ(qxm_fetch_strt(0, hf, buf.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr), 0);
    ASSERT_TRUE(plc->wait_count("REQ fetch", 1, 5000));
    // The silent fetch occupies only its own connection. The write travels on the other one and
    // must finish before the fetch runs into its time-out, or the check for a fetch still running
    // would come too late.
    EXPECT_EQ(qxm_write(0, hw, data.data(), 'D', 8, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr), RET_WRITE_DONE);
    // The fetch is still waiting for its acknowledgement.
    EXPECT_EQ(qxm_control2(0, hf, nullptr, nullptr, nullptr, 0), 0);
    int r = 0;
    // qxm_control2 returns 0 while the job runs, so this wait ends with the first real result, the
    // failure after the time-out.
    ASSERT_TRUE(wait_until([&] { return (r = qxm_control2(0, hf, nullptr, nullptr, nullptr, 0)) != 0; }, 20000));
    EXPECT_EQ(r, RET_FETCH_FAILED);
}

}  // namespace

namespace {

TEST_F(TcpJobs, JobTakenBackMidExchangeLeavesNoResultBehind)
{
    // The first fetch's answer comes slowly, byte by byte.
    start_link({"--fault", "trickle", "--fault-value", "20", "--fault-count", "1", "--fault-side", "fetch"});
    ASSERT_TRUE(server->wait_connected(0));
    unsigned char h1 = open_handle(), h2 = open_handle();
    const auto data = pattern(4, 21);
    // DB 30 gets known bytes before the slow fetch begins. The fault applies to fetches only, so
    // this write neither meets it nor uses it up.
    ASSERT_EQ(qxm_write(0, h2, data.data(), 'D', 30, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr),
              RET_WRITE_DONE);
    std::vector<uint8_t> lost(4, 0);
    ASSERT_EQ(qxm_fetch_strt(0, h1, lost.data(), 'D', 31, 0, 2, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr), 0);
    // The request has to be on the wire before the job is given up. A close written earlier could
    // remove the job before the PLC saw it, and no late answer would exist.
    ASSERT_TRUE(plc->wait_count("REQ fetch", 1, 5000));
    // The client gives the running job up: its block gets the close command.
    auftr_block& b1 = server->segment()->blocks[getserver(0)->handles[h1].job_block];
    shm_store(b1.command, CMD_CLOSE);
    // The next fetch gets its own DB's bytes, never those of the dropped job.
    std::vector<uint8_t> buf(4, 0);
    EXPECT_EQ(qxm_fetch(0, h2, buf.data(), 'D', 30, 0, 2, no_km_byte, no_km_bit, 0, 30, nullptr, nullptr), 0);
    EXPECT_EQ(buf, data);
    EXPECT_TRUE(wait_until([&] { return shm_load(b1.command) == CMD_FREE; }, 5000));
    // Two fetch requests are the dropped one and the one after it; neither may have been sent
    // again.
    EXPECT_EQ(plc->count("REQ fetch"), 2) << plc->log();
}

}  // namespace

namespace {

// Before kernel 6.15 the pass's ring only polls the epoll set and the pass
// takes the sockets' events with a call of its own: the same jobs complete.
TEST_F(TcpJobs, RingThatOnlyPollsTheSocketsCarriesTheJobs)
{
    // The server process inherits the environment when it starts, so the variable must be set
    // before start_link. It is removed right afterwards so that the servers of later tests do not
    // get it.
    setenv("QX_TCP_URING", "poll", 1);
    start_link({"--s7"}, true);
    unsetenv("QX_TCP_URING");
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    unsigned char h = open_handle();
    for (const int bytes : {2, 4096}) {
        SCOPED_TRACE(bytes);
        // The seed is the length cut to one byte: 2 stays 2 and 4096 becomes 0, so the two rounds
        // write different bytes to the same place in DB 40.
        const auto data = pattern(static_cast<size_t>(bytes), static_cast<uint8_t>(bytes));
        EXPECT_EQ(qx7m_write(0, h, data.data(), 'D', 40, 0, bytes, 0, 10), RET_WRITE_DONE);
        std::vector<uint8_t> back(data.size(), 0);
        EXPECT_EQ(qx7m_fetch(0, h, back.data(), 'D', 40, 0, bytes, 0, 10), RET_FETCH_DONE);
        EXPECT_EQ(back, data);
    }
}

// A job waiting in its block starts as soon as the job before it on the
// same connection ends, without a ring of its own: the server's wait is
// stretched to ten minutes and only the first job is rung.
TEST_F(TcpJobs, WaitingJobStartsWhenTheOneBeforeItEnds)
{
    setenv("QX_TCP_IDLE_WAIT_MS", "600000", 1);
    start_link({"--s7"}, true);
    unsetenv("QX_TCP_IDLE_WAIT_MS");
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    const unsigned char h1 = open_handle(), h2 = open_handle();
    shm_segment* seg = server->segment();
    auftr_block& b1 = seg->blocks[getserver(0)->handles[h1].job_block];
    auftr_block& b2 = seg->blocks[getserver(0)->handles[h2].job_block];
    // Both blocks ask for a fetch from CPU 0 and so share its fetch connection; the second can go
    // out only when the first has its answer.
    for (auftr_block* b : {&b1, &b2}) {
        b->block_typ = 'D';
        b->db_nr = 10;
        b->start = 0;
        b->count = 2;
        b->rcpu = 0;
        b->km_byte = 255;
        b->km_bit = 15;
        shm_store(b->retval, 0);
    }
    // Both commands are in place before the single ring, so the job that has to wait gets no
    // signal of its own.
    shm_store(b2.command, CMD_FETCH);
    shm_store(b1.command, CMD_FETCH);
    ring_doorbell(seg);
    // The limit of 60 s lies far below the ten minutes of the idle wait. A second job that started
    // only when that wait ran out would therefore fail here.
    EXPECT_TRUE(wait_until([&] { return shm_load(b1.retval) != 0 && shm_load(b2.retval) != 0; }, 60000));
    EXPECT_GT(shm_load(b1.retval), 0);
    EXPECT_GT(shm_load(b2.retval), 0);
    EXPECT_EQ(plc->count("REQ fetch"), 2) << plc->log();
}

}  // namespace
