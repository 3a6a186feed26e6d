/*
 * Runs the emulator and the server as separate processes and lets a test see both ends: raw_job
 * puts jobs into shared memory, and the emulator's log shows its side of the line. The emulator
 * must be up first, since the server's configuration names its port; TearDown stops them in the
 * reverse order.
 */
#include "serial_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

plc_emulator::plc_emulator(const temp_dir& dir, std::vector<std::string> args)
    : args_(std::move(args)), port_(dir.file("plc-tty")), log_(dir.file("plc.log")),
      process_("qx_plc_rk512", dir.file("plc.out"))
{
}

bool plc_emulator::start()
{
    std::vector<std::string> all = {"--link", port_, "--log", log_, "--lifetime", "120"};
    all.insert(all.end(), args_.begin(), args_.end());
    return process_.start(all, [&] { return access(port_.c_str(), F_OK) == 0; }, 20000);
}

void plc_emulator::stop() { process_.stop(3000); }

std::vector<std::string> plc_emulator::lines(const std::string& tag) const
{
    std::vector<std::string> out;
    std::istringstream in(read_file(log_));
    std::string line;
    for (int k = 0; k < 100000 && std::getline(in, line); ++k) {
        // The tag must be the whole first word: "RX" takes "RX 00 0A" as "00 0A" but leaves "RXD
        // 00" alone.
        if (line == tag) out.push_back("");
        else if (line.rfind(tag + " ", 0) == 0) out.push_back(line.substr(tag.size() + 1));
    }
    return out;
}

bool plc_emulator::wait_lines(const std::string& tag, size_t n, int timeout_ms) const
{
    // Counts from the start of the log, so n has to include the lines of earlier jobs.
    return wait_until([&] { return lines(tag).size() >= n; }, timeout_ms);
}

std::vector<int> hex_bytes(const std::string& line)
{
    std::vector<int> out;
    std::istringstream in(line);
    std::string b;
    for (int k = 0; k < 10000 && (in >> b); ++k) out.push_back(static_cast<int>(std::stoul(b, nullptr, 16)));
    return out;
}

std::string hex_text(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char t[4];
    for (uint8_t b : bytes) {
        std::snprintf(t, sizeof t, "%02X", b);
        if (!s.empty()) s += " ";
        s += t;
    }
    return s;
}

void SerialTest::start(const std::vector<std::string>& plc_args, const std::string& extra_rc)
{
    plc_ = std::make_unique<plc_emulator>(dir_, plc_args);
    // A failed ASSERT leaves only this function, with server_ still null; segment() and TearDown
    // allow for that.
    ASSERT_TRUE(plc_->start()) << read_file(dir_.file("plc.out"));
    server_ = server_on_rc(dir_, "qx512_server", "serial.rc",
                           "SHMNAME RC\nPORT " + plc_->port() + "\nBAUD 115200\n" + extra_rc, "server.out");
    rc_ = dir_.file("serial.rc");
    start_and_attach(*server_, rc_, 30000);
}

void SerialTest::TearDown()
{
    EndToEndTest::TearDown();
    if (server_) server_->stop();
    if (plc_) plc_->stop();
}

int SerialTest::raw_job(unsigned char handle, uint8_t command, int db, int start, int count, uint8_t rcpu)
{
    auftr_block& b = block_of(handle);
    shm_store(b.retval, int8_t{0});
    shm_store(b.block_typ, 'D');
    shm_store(b.db_nr, static_cast<uint16_t>(db));
    shm_store(b.start, start);
    shm_store(b.count, count);
    shm_store(b.km_byte, uint8_t{255});
    shm_store(b.km_bit, uint8_t{15});
    shm_store(b.rcpu, rcpu);
    // The command goes in last, so the other fields are in place when it turns nonzero. The job
    // counts as over once command is back at 0 and retval has left the 0 stored above. A timeout
    // is reported as a failure, and retval is then returned as it stands.
    shm_store(b.command, command);
    EXPECT_TRUE(wait_until([&] { return shm_load(b.command) == 0 && shm_load(b.retval) != 0; }, 20000));
    return shm_load(b.retval);
}
