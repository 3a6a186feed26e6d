/*
 * Runs the PLC emulator and qxtcp_server as child processes, tied together by files in the test's
 * temp_dir. The emulator reports its port through a file, and that number goes into the server's
 * rc text, so the emulator has to be up before the rc text is built. Traffic is then checked by
 * rereading the emulator's log, and the link by polling the server's shared segment.
 */
#include "tcp_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

plc_emulator::plc_emulator(const temp_dir& dir, std::string name, std::string address, std::vector<std::string> args)
    : dir_(dir.path()), name_(std::move(name)), address_(std::move(address)), args_(std::move(args)),
      process_("qx_plc_emulator", dir_ + "/" + name_ + ".out")
{
}

plc_emulator::~plc_emulator() { stop(); }

bool plc_emulator::start()
{
    const std::string port_file = dir_ + "/" + name_ + ".port";
    // The file's appearance is the ready signal below; one left from an earlier start would end
    // the wait at once with an old port.
    unlink(port_file.c_str());
    std::vector<std::string> all{"--address", address_, "--port-file", port_file, "--log",
                                 dir_ + "/" + name_ + ".log"};
    all.insert(all.end(), args_.begin(), args_.end());
    if (!process_.start(all, [&] { return access(port_file.c_str(), R_OK) == 0; }, 5000)) return false;
    port_ = std::atoi(read_file(port_file).c_str());
    return port_ > 0;
}

void plc_emulator::stop() { process_.stop(5000); }

std::string plc_emulator::log() const { return read_file(dir_ + "/" + name_ + ".log"); }

// Counts from the start of the log, so a test notes the number beforehand and passes wait_count
// that number plus the new lines it expects.
int plc_emulator::count(const std::string& prefix) const
{
    std::istringstream in(log());
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

bool plc_emulator::wait_count(const std::string& prefix, int n, int timeout_ms) const
{
    return wait_until([&] { return count(prefix) >= n; }, timeout_ms);
}

tcp_server::tcp_server(const temp_dir& dir, const std::string& rc_body)
{
    proc_ = server_on_rc(dir, "qxtcp_server", "tcp.rc", "SHMNAME RC\n" + rc_body, "tcp.out");
    rc_ = dir.file("tcp.rc");
}

bool tcp_server::start(int timeout_ms) { return proc_->start(timeout_ms); }

bool tcp_server::wait_connected(int cpu, int timeout_ms)
{
    // A server that did not start has no segment: the test fails, it does not crash.
    if (!segment()) return false;
    return wait_until(
        [&] {
            const link_status_entry& e = segment()->hdr.link_status[cpu];
            return shm_load(e.write_conn_state) == 100 && shm_load(e.fetch_conn_state) == 100;
        },
        timeout_ms);
}

// Needs a started emulator, as port() is 0 before that. extra must end with a newline, because END
// follows it directly.
std::string plc_block(int cpu, const plc_emulator& plc, bool s7, const std::string& extra)
{
    std::ostringstream o;
    o << "IPBLOCK " << cpu << " BEGIN\n"
      << "PLC_NAME " << plc.address() << "\n"
      << "SIMATIC_TYPE " << (s7 ? "S7" : "S5") << "\n"
      << "LINK_TYPE TCP\nMODE FETCH_WRITE\n"
      << "REMOTE_PORT " << plc.port() << "\n"
      << extra << "END\n";
    return o.str();
}

// Start and length go high byte first: fetch, DB 10, start 3, one word gives "REQ fetch 53 35 10
// 01 03 05 03 08 01 0A 00 03 00 01 FF 02".
std::string wire_request(bool fetch, int db, int start_field, int length_words)
{
    char b[80];
    std::snprintf(b, sizeof b, "REQ %s 53 35 10 01 03 %02X 03 08 01 %02X %02X %02X %02X %02X FF 02",
                  fetch ? "fetch" : "write", fetch ? 5 : 3, db, start_field >> 8, start_field & 0xFF,
                  length_words >> 8, length_words & 0xFF);
    return b;
}

void TcpTest::start_link(std::vector<std::string> emulator_args, bool s7, const std::string& block_extra,
                         const std::string& rc_extra)
{
    plc = std::make_unique<plc_emulator>(dir, "plc0", "127.0.0.2", std::move(emulator_args));
    ASSERT_TRUE(plc->start()) << read_file(dir.file("plc0.out"));
    server = std::make_unique<tcp_server>(dir, rc_extra + plc_block(0, *plc, s7, block_extra));
    start_and_attach(server->process(), server->rc_file(), 15000);
}

void TcpTest::TearDown()
{
    // The base class finishes while server and segment still exist, then the server stops before
    // its PLC. Both pointers may be null if start_link did not get that far.
    EndToEndTest::TearDown();
    if (server) server->stop();
    if (plc) plc->stop();
}
