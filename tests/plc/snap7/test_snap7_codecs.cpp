// Our codecs as the client of node-snap7's S7 server on a loopback port.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "s7_plc_process.h"
#include "s7_plc_session.h"
#include "s7_split.h"
#include "s7_test_client.h"
#include "server_process.h"

namespace {

using bytes_t = s7_test_client::bytes_t;

const bytes_t local_tsap = {0x01, 0x00};
const bytes_t remote_tsap = {0x01, 0x02};  // rack 0, slot 2

// A port that was free a moment ago.
int free_port()
{
    // Socket and port serve only to learn a free number: nothing ever listens on this descriptor.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still 0 from the initialiser, so the kernel picks an unused port, and
    // getsockname reads it back in network byte order.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The expected content of n bytes of a DB, beginning at byte offset from. The offset is added to
// the index, so pattern(10, 1, 3) gives the values of bytes 1, 2 and 3.
bytes_t pattern(int db, size_t from, size_t n)
{
    bytes_t b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = plc_pattern(db, from + i);
    return b;
}

class Snap7Codecs : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = QX_SNAP7_DIR;
        const run_result installed =
            run_program(std::string(QX_SOURCE_DIR) + "/scripts/install_snap7.sh", {dir}, 600000);
        // A machine that cannot install the package skips the test. Once it is installed, a server
        // that does not start is a failure (the ASSERT below).
        if (installed.exit_status != 0)
            GTEST_SKIP() << "node-snap7 could not be installed:\n" << installed.output;
        // The node process started below inherits this variable. It names the node_modules
        // directory, not the install directory that the macro of the same name holds.
        setenv("QX_SNAP7_DIR", (dir + "/node_modules").c_str(), 1);
        // free_port has closed its socket by the time node binds the number, so another process
        // can take it in between. Each try therefore asks for a new port.
        for (int tries = 0; tries < 3 && !server_; ++tries) {
            port_ = free_port();
            auto s = std::make_unique<peer_process>(std::vector<std::string>{
                "node", std::string(QX_SOURCE_DIR) + "/tests/plc/snap7/snap7_server.js", "--address",
                "127.0.0.1", "--port", std::to_string(port_), "--db", "10:65535", "--db", "5:100"});
            // server_ takes ownership only after the "ready" line. Otherwise it stays null, the
            // loop goes on and s is destroyed at the end of this round.
            if (s->start("ready"))
                server_ = std::move(s);
        }
        ASSERT_TRUE(server_) << "snap7 server did not start";
        client_ = std::make_unique<s7_test_client>("127.0.0.1", port_);
        ASSERT_TRUE(client_->connected());
        rfc1006_tpdu_size tpdu;
        ASSERT_EQ(client_->open(local_tsap, remote_tsap, &tpdu, false), rfc1006_outcome::ok);
        // Setup must follow the open, because the size to propose is derived from the TPDU size
        // agreed there. pdu_ receives the result, and read_job and write_job cut their chunks by
        // it.
        ASSERT_EQ(client_->setup(s7_setup_pdu_size(tpdu.size, 480), &pdu_), s7_outcome::ok);
    }

    // A job of any length as our server splits it; the PDUs it took.
    s7_outcome read_job(uint16_t db, uint32_t start, uint32_t length, bytes_t* out, int* pdus)
    {
        s7_job job = s7_job_start(s7_kind::read, start, length);
        out->clear();
        // The bound ends a job that makes no progress, for example when an ok answer brings an
        // empty chunk. The function then still returns ok, so callers have to compare the bytes
        // and not rely on the outcome alone.
        for (*pdus = 0; *pdus < 1000 && !s7_job_done(job); ++*pdus) {
            bytes_t chunk;
            const s7_outcome o = client_->read(db, job.addr, static_cast<uint16_t>(s7_job_chunk(job, pdu_)), &chunk);
            if (o != s7_outcome::ok)
                return o;
            out->insert(out->end(), chunk.begin(), chunk.end());
            // Advances by the bytes that arrived, not by the bytes asked for, so out and the job's
            // position stay in step after a short answer.
            s7_job_advance(job, static_cast<uint32_t>(chunk.size()));
        }
        return s7_outcome::ok;
    }

    // The counterpart of read_job: sends data in as many writes as the PDU size demands and stops
    // at the first outcome that is not ok, leaving the earlier chunks written.
    s7_outcome write_job(uint16_t db, uint32_t start, const bytes_t& data)
    {
        s7_job job = s7_job_start(s7_kind::write, start, static_cast<uint32_t>(data.size()));
        for (int guard = 0; guard < 1000 && !s7_job_done(job); ++guard) {
            // Taken once before the advance, since the slice and the step must be the same length.
            // job.offset counts from the start of data, job.addr from the start of the DB.
            const uint32_t n = s7_job_chunk(job, pdu_);
            const s7_outcome o = client_->write(db, job.addr, bytes_t(data.begin() + job.offset,
                                                                      data.begin() + job.offset + n));
            if (o != s7_outcome::ok)
                return o;
            s7_job_advance(job, n);
        }
        return s7_outcome::ok;
    }

    int port_ = 0;
    uint16_t pdu_ = 0;
    std::unique_ptr<peer_process> server_;
    // Declared after server_, hence destroyed first: the client object is gone before the server's
    // process object.
    std::unique_ptr<s7_test_client> client_;
};

TEST_F(Snap7Codecs, ReadsOfEverySizeEqualTheServersBytes)
{
    EXPECT_GE(pdu_, s7_pdu_min);
    EXPECT_LE(pdu_, 480);
    // Reading starts at byte 1, so 65534 bytes end exactly with byte 65534, the last one of the
    // 65535-byte DB.
    for (uint32_t n : {1u, 3u, 222u, 480u, 4096u, 65534u}) {
        bytes_t data;
        int pdus = 0;
        ASSERT_EQ(read_job(10, 1, n, &data, &pdus), s7_outcome::ok) << n;
        EXPECT_EQ(data, pattern(10, 1, n)) << n;
        // Division rounded up. With a limit of L bytes per read, n = L gives (2L - 1) / L = 1 PDU
        // and n = L + 1 gives 2.
        EXPECT_EQ(uint32_t(pdus), (n + s7_max_read(pdu_) - 1) / s7_max_read(pdu_)) << n;
    }
}

TEST_F(Snap7Codecs, WritesLandByteForByte)
{
    bytes_t data(4096);
    // The cast keeps the low eight bits: byte 0 is 7, byte 1 is 38, byte 9 is 286 - 256 = 30.
    // Neighbours differ, so a chunk written one byte off shows up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    ASSERT_EQ(write_job(10, 1000, data), s7_outcome::ok);
    // The comparison uses the server's own dump instead of a read through client_, so a codec
    // error that cancels out between write and read cannot hide.
    const bytes_t held = server_->dump(10);
    ASSERT_EQ(held.size(), 65535u);
    EXPECT_EQ(bytes_t(held.begin() + 1000, held.begin() + 5096), data);
    // The 1000 bytes before the write must still hold the start pattern, which catches a chunk
    // sent to too low an address.
    EXPECT_EQ(bytes_t(held.begin(), held.begin() + 1000), pattern(10, 0, 1000));
}

TEST_F(Snap7Codecs, ItemCodesAndTheStreamStaysInStep)
{
    bytes_t data;
    EXPECT_EQ(client_->read(11, 0, 10, &data), s7_outcome::item_no_such_db);
    // DB 5 has 100 bytes: 95 + 10 = 105 and, in the write below, 99 + 2 = 101 both run past its
    // end. DBs 11 and 12 were not named when the server was started.
    EXPECT_EQ(client_->read(5, 95, 10, &data), s7_outcome::item_beyond_db);
    EXPECT_EQ(client_->write(5, 99, bytes_t(2, 0x55)), s7_outcome::item_beyond_db);
    EXPECT_EQ(client_->write(12, 0, bytes_t(2, 0x55)), s7_outcome::item_no_such_db);
    // After four refusals an ordinary read must get its own answer. A leftover or half-read reply
    // on the connection would surface here.
    ASSERT_EQ(client_->read(5, 0, 4, &data), s7_outcome::ok);
    EXPECT_EQ(data, pattern(5, 0, 4));
}

TEST_F(Snap7Codecs, ClockSettingIsAccepted)
{
    const uint8_t clock[8] = {0x26, 0x12, 0x18, 0x19, 0x30, 0x00, 0x12, 0x36};
    uint8_t req[64];
    const size_t n = s7_build_clock(req, 2, 5, 20, std::span<const uint8_t, 8>(clock));
    // This request is sent raw, past client_->write, so its answer has to be fetched explicitly
    // with recv_tpkt.
    ASSERT_TRUE(client_->send_all(req, n));
    EXPECT_EQ(s7_check_write_answer(client_->recv_tpkt(), 2), s7_outcome::ok);
    const bytes_t held = server_->dump(5);
    ASSERT_EQ(held.size(), 100u);
    // Ten bytes are expected from offset 20: the eight clock bytes unchanged, then 0x00 and 0x01
    // appended by the request.
    EXPECT_EQ(bytes_t(held.begin() + 20, held.begin() + 30),
              (bytes_t{0x26, 0x12, 0x18, 0x19, 0x30, 0x00, 0x12, 0x36, 0x00, 0x01}));
}

}  // namespace

namespace {

std::string unshare_program()
{
    // When neither path is executable the bare name is returned, and the probe in the test decides
    // whether that works.
    for (const char* p : {"/usr/bin/unshare", "/bin/unshare"})
        if (access(p, X_OK) == 0)
            return p;
    return "unshare";
}

// snap7's own client against our emulator on port 102 of a private network
// namespace: the emulator plays a PLC that an independent client accepts.
TEST(Snap7Client, ReadsOurEmulatorOnPort102)
{
    const std::string dir = QX_SNAP7_DIR;
    // Tried before the installation, so a host without namespaces skips at once. Being mapped to
    // root inside the namespace is what permits raising the loopback interface and binding port
    // 102, which is below 1024.
    const run_result probe = run_program(unshare_program(), {"--user", "--net", "--map-root-user", "true"}, 10000);
    if (probe.exit_status != 0)
        GTEST_SKIP() << "no private network namespace here (unshare failed): " << probe.output;
    const run_result installed =
        run_program(std::string(QX_SOURCE_DIR) + "/scripts/install_snap7.sh", {dir}, 600000);
    if (installed.exit_status != 0)
        GTEST_SKIP() << "node-snap7 could not be installed:\n" << installed.output;
    // A new network namespace has its loopback interface down, so that is raised first. The
    // emulator then gets up to 200 x 0.05 s = 10 s to print ready. "echo missing=$?" must directly
    // follow the third read, whose exit status it reports. The script ends with rm, so its own
    // status does not tell whether the reads worked; the printed text does.
    const std::string script =
        "ip link set lo up || exit 3\n"
        "out=$(mktemp)\n"
        "\"$1\" --address 127.0.0.1 --port 102 --db 10:65535 --db 5:100 >\"$out\" </dev/null &\n"
        "plc=$!\n"
        "for i in $(seq 1 200); do grep -q ready \"$out\" && break; sleep 0.05; done\n"
        "QX_SNAP7_DIR=\"$2\" node \"$3\" --address 127.0.0.1 --db 5 --start 1 --size 8\n"
        "QX_SNAP7_DIR=\"$2\" node \"$3\" --address 127.0.0.1 --db 10 --start 0 --size 65534 | cut -c1-40\n"
        "QX_SNAP7_DIR=\"$2\" node \"$3\" --address 127.0.0.1 --db 11 --start 0 --size 2\n"
        "echo missing=$?\n"
        "kill $plc; rm -f \"$out\"\n";
    // The "sh" after the script becomes $0, which makes the emulator $1, the module directory $2
    // and the reading script $3.
    const run_result r = run_program(
        unshare_program(), {"--user", "--net", "--map-root-user", "sh", "-c", script, "sh", s7_plc_program(),
                    dir + "/node_modules", std::string(QX_SOURCE_DIR) + "/tests/plc/snap7/snap7_read.js"},
        60000);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    std::string db5 = "db 5 ", db10 = "db 10 ";
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 1; i <= 8; ++i)
        db5 += std::string{digits[plc_pattern(5, i) >> 4], digits[plc_pattern(5, i) & 15]};
    // "db 10 " has 6 characters and each byte adds 2, so the loop stops after 17 bytes at exactly
    // 40, the width that cut leaves in the script.
    for (size_t i = 0; db10.size() < 40; ++i)
        db10 += std::string{digits[plc_pattern(10, i) >> 4], digits[plc_pattern(10, i) & 15]};
    // The newline is part of the search: the line must end after the eighth byte.
    EXPECT_NE(r.output.find(db5 + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(db10 + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("missing=1"), std::string::npos) << r.output;
}

}  // namespace
