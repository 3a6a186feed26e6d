/*
 * Runs the PLC emulator and the server as a pair for each test and reads the emulator's trace to
 * tell what reached it. start_link brings up the emulator first, then the server, then attaches
 * the client; stop_link undoes this in reverse and copes with a link that was never started.
 */
#include "iso_fixture.h"

#include <sstream>

std::vector<unsigned char> plc_pattern(int db, size_t size)
{
    std::vector<unsigned char> v(size);
    // The term i >> 8 keeps the pattern from repeating every 256 bytes: for DB 10, byte 0 is 10
    // and byte 256 is 11.
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<unsigned char>((7 * i + (i >> 8) + static_cast<size_t>(db)) & 0xFF);
    return v;
}

namespace {

std::string link_block(bool s7)
{
    std::string b = "IPBLOCK 0 BEGIN\nPLC_NAME 127.0.0.1\nSIMATIC_TYPE S7\nMODE FETCH_WRITE\n";
    if (s7)
        b += "LINK_TYPE S7-COM\nLOCAL_S7_TSAP 01 00\nREMOTE_S7_TSAP 03 02\n";
    else
        b += "LINK_TYPE RFC1006\nREMOTE_TSAP_WRITE TCPWRITE\nREMOTE_TSAP_FETCH TCPFETCH\n";
    return b + "END\n";
}

}  // namespace

void IsoTest::start_link(bool s7, std::vector<std::string> args)
{
    // Must come before trace_file(), which builds the file name from runs.
    ++runs;
    std::vector<std::string> all = {"--db", "10:2000", "--db", "20:65534", "--trace", trace_file()};
    all.insert(all.end(), args.begin(), args.end());
    plc_args = all;
    plc = std::make_unique<s7_plc_process>(all, "127.0.0.1", 102);
    ASSERT_TRUE(plc->start()) << plc->ready_line();
    server = std::make_unique<tcp_server>(dir, link_block(s7));
    start_and_attach(server->process(), server->rc_file(), 15000);
}

void IsoTest::restart_plc()
{
    // The old emulator has to go first, as both use port 102.
    plc.reset();
    plc = std::make_unique<s7_plc_process>(plc_args, "127.0.0.1", 102);
    ASSERT_TRUE(plc->start()) << plc->ready_line();
}

void IsoTest::TearDown() { stop_link(); }

void IsoTest::stop_link()
{
    detach();
    if (server) server->stop();
    server.reset();
    plc.reset();
}

std::string IsoTest::trace_file() const { return dir.file("plc" + std::to_string(runs) + ".trace"); }

std::string IsoTest::trace() const { return read_file(trace_file()); }

int IsoTest::traced(const std::string& text) const
{
    std::istringstream in(trace());
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

bool IsoTest::wait_traced(const std::string& text, int n, int timeout_ms) const
{
    return wait_until([&] { return traced(text) >= n; }, timeout_ms);
}
