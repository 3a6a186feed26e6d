// qx_status against real servers: /metrics through a real Prometheus
// parser with the values of a table of jobs, a restart seen as one, and
// bad requests that get clear errors and stop nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "qx7_client.h"
#include "qx512_client.h"
#include "result_codes.h"
#include "server_process.h"
#include "status_fixture.h"

namespace {

// Runs a simulator and a qx_status process against each other and looks at qx_status from outside,
// over HTTP. The fixture starts both; a second configured server, idle, is never started and so
// stands for one that is down. The tests run jobs through the client library or stop and start the
// simulator, then fetch /metrics, which a Python script turns into a map from sample name to
// value. Other tests send broken or unfinished requests and check that normal ones are still
// answered. The command line test needs no fixture and runs the program to its end.
class StatusHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_rc = dir.write("sim.rc", "SHMNAME RC\n");
        idle_rc = dir.write("idle.rc", "SHMNAME RC\n");
        sim = std::make_unique<server_process>(std::string(QX_BIN_DIR) + "/qxx_sim", std::vector<std::string>{sim_rc},
                                               sim_rc, dir.file("sim.out"));
        ASSERT_TRUE(sim->start()) << sim->output();
        // The file names without .rc become the server labels sim and idle. The limits are small
        // on purpose: 40 clients exceed 16 connections, and a stalled one is dropped soon enough
        // for a test to wait for it.
        status = std::make_unique<status_process>(dir, "SERVER sim.rc\nSERVER idle.rc\nCONNECTIONS 16\nTIMEOUT 2\n");
        ASSERT_TRUE(status->start()) << status->output();
    }
    // Also runs when SetUp stopped at a failed assertion; status may then still be null, which
    // reset() accepts. The client detaches before the simulator is stopped.
    void TearDown() override
    {
        if (attached) qx512m_close_shm(0, 2);
        status.reset();
        if (sim) sim->stop();
    }
    // Every sample the Prometheus parser read: "name{labels}" -> value.
    std::map<std::string, double> parsed_metrics()
    {
        // This function returns a value, so the ASSERT macros cannot be used in it; failures are
        // recorded and the work goes on.
        const http_reply r = http_get(status->port(), "/metrics");
        EXPECT_EQ(r.code, 200);
        EXPECT_NE(r.head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << r.head;
        const std::string file = dir.write("metrics.txt", r.body);
        const python_result p = run_python({std::string(QX_SOURCE_DIR) + "/tests/status/metrics_parse.py", file}, 60000);
        // Status 77 is the script's sign that the parser library is missing. GTEST_SKIP would only
        // leave this helper, so a flag is set and the caller has to test it before using the empty
        // map, where at() would throw.
        if (p.status == 77) {
            skipped = true;
            return {};
        }
        EXPECT_EQ(p.status, 0) << p.output << r.body;
        std::map<std::string, double> out;
        std::istringstream in(p.output);
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            // A line is the sample, a tab and the value; lines without a tab are passed over. A
            // sample printed twice keeps its last value.
            if (tab != std::string::npos) out[line.substr(0, tab)] = std::stod(line.substr(tab + 1));
        }
        return out;
    }

    // Declared first and so destroyed last, after the process objects whose rc-files and output
    // lie in it.
    temp_dir dir;
    std::string sim_rc, idle_rc;
    std::unique_ptr<server_process> sim;
    std::unique_ptr<status_process> status;
    bool attached = false;
    bool skipped = false;
};

}  // namespace

TEST_F(StatusHttp, MetricsParseAndCarryTheFiguresOfATableOfJobs)
{
    ASSERT_EQ(qx512m_open_shm(0, sim_rc.c_str(), -1), 0);
    attached = true;
    const unsigned char h = static_cast<unsigned char>(qx512m_open_auftr(0, 65536, 5));
    std::vector<uint8_t> buf(16, 0);
    ASSERT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 5, 0, 16, 0, 10), RET_FETCH_DONE);
    ASSERT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 6, 0, 16, 0, 10), RET_FETCH_DONE);
    ASSERT_EQ(qx7m_write(0, h, buf.data(), 'D', 6, 0, 10, 0, 10), RET_WRITE_DONE);
    // CPU 9 has no such block, so this fetch ends with -23. It counts as started and ended but
    // adds no bytes: 16 + 16 = 32 from the PLC and 10 to it.
    ASSERT_EQ(qx7m_fetch(0, h, buf.data(), 'D', 6, 0, 2, 9, 10), RET_NO_SUCH_DB);

    const auto m = parsed_metrics();
    if (skipped) GTEST_SKIP() << "python3-prometheus-client is missing (scripts/setup.sh installs it)";
    const std::string pid = std::to_string(sim->pid());
    // Names are compared as whole strings, so the labels must stand in the order the script prints
    // them, which is alphabetical here.
    const std::map<std::string, double> want = {
        {"qx_server_up{server=\"sim\"}", 1},
        {"qx_server_up{server=\"idle\"}", 0},
        {"qx_server_info{pid=\"" + pid + "\",program=\"qxx_sim\",server=\"sim\",version=\"V 5.1.5\"}", 1},
        {"qx_jobs_total{code=\"1\",command=\"fetch\",server=\"sim\"}", 2},
        {"qx_jobs_total{code=\"-23\",command=\"fetch\",server=\"sim\"}", 1},
        {"qx_jobs_total{code=\"2\",command=\"write\",server=\"sim\"}", 1},
        {"qx_jobs_started_total{command=\"fetch\",server=\"sim\"}", 3},
        {"qx_job_seconds_count{command=\"fetch\",server=\"sim\"}", 3},
        {"qx_job_seconds_bucket{command=\"fetch\",le=\"+Inf\",server=\"sim\"}", 3},
        {"qx_job_seconds_bucket{command=\"fetch\",le=\"60\",server=\"sim\"}", 3},
        {"qx_job_seconds_count{command=\"write\",server=\"sim\"}", 1},
        {"qx_bytes_total{direction=\"from_plc\",server=\"sim\"}", 32},
        {"qx_bytes_total{direction=\"to_plc\",server=\"sim\"}", 10},
    };
    for (const auto& [name, value] : want) {
        // Must be an assertion that ends the test: at() on a missing name would throw and hide
        // which one it was.
        ASSERT_EQ(m.count(name), 1u) << name;
        EXPECT_EQ(m.at(name), value) << name;
    }
    // A simulator is no serial line and has no PLC links.
    for (const auto& [name, value] : m) {
        // rfind with position 0 can only match at the start of the name, so npos means the name
        // lacks this prefix.
        EXPECT_EQ(name.rfind("qx_line_", 0), std::string::npos) << name;
        EXPECT_EQ(name.rfind("qx_link_", 0), std::string::npos) << name;
    }
    const http_reply api = http_get(status->port(), "/api/status");
    EXPECT_EQ(api.code, 200);
    EXPECT_NE(api.body.find("{\"server\":\"sim\",\"rc_file\":"), std::string::npos) << api.body;
    EXPECT_NE(api.body.find("\"up\":true,\"state\":\"up\""), std::string::npos) << api.body;
    EXPECT_NE(api.body.find("\"up\":false,\"state\":\"down\""), std::string::npos) << api.body;
    EXPECT_NE(api.body.find("\"ended\":{\"1\":2,\"-23\":1}"), std::string::npos) << api.body;
}

TEST_F(StatusHttp, RestartOfAServerIsSeenAsOne)
{
    auto m = parsed_metrics();
    if (skipped) GTEST_SKIP() << "python3-prometheus-client is missing";
    const double started = m.at("qx_server_start_time_seconds{server=\"sim\"}");
    const int first_pid = sim->pid();
    // 1 is the exit status of a simulator that was stopped in the regular way.
    ASSERT_EQ(sim->stop(), 1);
    m = parsed_metrics();
    EXPECT_EQ(m.at("qx_server_up{server=\"sim\"}"), 0);
    // A server that is down has no start time sample at all, rather than the old value.
    EXPECT_EQ(m.count("qx_server_start_time_seconds{server=\"sim\"}"), 0u);
    ASSERT_TRUE(sim->start()) << sim->output();
    m = parsed_metrics();
    EXPECT_EQ(m.at("qx_server_up{server=\"sim\"}"), 1);
    // An equal value is accepted, since a quick restart may not show in the reported time.
    EXPECT_GE(m.at("qx_server_start_time_seconds{server=\"sim\"}"), started);
    // The pid is a label, so a restart creates a new series. Exactly one may remain for sim, and
    // it must not carry the first pid; otherwise both runs would appear side by side.
    int infos = 0;
    for (const auto& [name, value] : m)
        if (name.rfind("qx_server_info{", 0) == 0 && name.find("server=\"sim\"") != std::string::npos) {
            ++infos;
            EXPECT_EQ(name.find("pid=\"" + std::to_string(first_pid) + "\""), std::string::npos) << name;
        }
    EXPECT_EQ(infos, 1);
}

struct bad_request {
    const char* what;
    std::string raw;
    int code;  // 0: closed without an answer
};

TEST_F(StatusHttp, BadRequestsGetClearErrorsAndStopNothing)
{
    // An overlong path gives 414 whether or not it fits the connection's memory, while overlong
    // headers give 431. The last entry passes its length of 15 because the text contains zero
    // bytes, at the first of which a plain conversion would stop.
    const bad_request cases[] = {
        {"unknown path", "GET /etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"query on an unknown path", "GET /metrics/../x?y=%00 HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"a body to post", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd", 405},
        {"delete", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"long path", "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"path longer than the connection's memory", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"headers beyond the connection's memory", "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(100000, 'b') + "\r\n\r\n", 431},
        {"header line without a colon", "GET / HTTP/1.1\r\nHost: x\r\nBad header\r\n\r\n", 400},
        {"unknown HTTP version", "GET / HTTP/9.9\r\n\r\n", 505},
        {"no request line", "HELLO\r\n\r\n", 0},
        // A TLS hello is no HTTP: the connection is closed without an answer.
        {"TLS instead of HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 0},
    };
    for (const bad_request& c : cases) {
        const http_reply r = http_raw(status->port(), c.raw);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.head;
        // Asked after every case, so that a request which upsets the server is reported under its
        // own name and not under a later one.
        EXPECT_EQ(http_get(status->port(), "/metrics").code, 200) << c.what;
    }
    EXPECT_TRUE(status->alive());
    // The simulator still holds its segment under its own pid, so the bad requests did not disturb
    // the observed server either.
    EXPECT_EQ(shm_load(sim->segment()->hdr.server_pid), sim->pid());
    const http_reply page = http_get(status->port(), "/");
    EXPECT_EQ(page.code, 200);
    EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'"), std::string::npos) << page.head;
    // HTTP/1.1 keeps connections open by default and http_raw reads until the peer closes, so the
    // header spares the wait for the idle time-out.
    EXPECT_EQ(http_raw(status->port(), "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").code, 200);
}

TEST_F(StatusHttp, SlowClientsAndManyConnectionsLeaveItServing)
{
    // Clients that send half a request and stay: the one loop serves others
    // meanwhile, and closes them after TIMEOUT.
    std::vector<int> slow;
    for (int k = 0; k < 40; ++k) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(status->port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Succeeds even for clients beyond the limit, because the kernel completes the handshake
        // before qx_status decides about the connection.
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Eight clients stop in the middle of the request line, the other 32 send nothing. The
        // server may already have closed the socket; without MSG_NOSIGNAL the send would then kill
        // the test with SIGPIPE.
        if (k < 8) send(fd, "GET /metr", 9, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    EXPECT_TRUE(status->alive());
    // Beyond CONNECTIONS 16 new ones are turned away until the slow ones are gone.
    EXPECT_TRUE(wait_until([&] { return http_get(status->port(), "/metrics").code == 200; }, 30000));
    // Bounds the recv below: a connection that stays open gives -1 after 20 s instead of blocking
    // for ever, while 0 means the peer closed it.
    timeval tv{20, 0};
    setsockopt(slow[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    EXPECT_EQ(recv(slow[0], &c, 1, 0), 0) << "the slow client's connection is closed by qx_status";
    // Closed only now; doing it earlier would hide whether the server's own time-out works.
    for (int fd : slow) close(fd);
    EXPECT_EQ(http_get(status->port(), "/api/status").code, 200);
    EXPECT_TRUE(status->alive());
}

TEST(StatusCommandLine, CheckOnlyAndBadRcFilesEndWithTheToolStatuses)
{
    temp_dir d;
    // The server's rc-file does not exist. The check only remarks on it and still ends with 0, as
    // a server may be set up later.
    const std::string good = d.write("good.rc", "LISTEN ::1 9999\nSERVER /nonexistent/x.rc plant\n");
    run_result r = run_program(std::string(QX_BIN_DIR) + "/qx_status", {"-v", good});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("server plant"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(rc-file not readable)"), std::string::npos) << r.output;
    const std::string bad = d.write("bad.rc", "# fine\nLISTEN 999.1.1.1\nSERVER a.rc\nNOPE 1\n");
    r = run_program(std::string(QX_BIN_DIR) + "/qx_status", {bad});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("  ERROR line    2: LISTEN 999.1.1.1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  ERROR line    4: NOPE 1\n  ERROR >>>>>>> unknown keyword"), std::string::npos) << r.output;
    // Status 2 is for a wrong call without an rc-file; a file that is missing or has errors gives
    // 1.
    EXPECT_EQ(run_program(std::string(QX_BIN_DIR) + "/qx_status", {}).exit_status, 2);
    EXPECT_EQ(run_program(std::string(QX_BIN_DIR) + "/qx_status", {d.file("missing.rc")}).exit_status, 1);
}
