#include "serial_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

plc_emulator::plc_emulator(const temp_dir& dir, std::vector<std::string> args)
    : args_(std::move(args)), port_(dir.file("plc-tty")), log_(dir.file("plc.log")), out_(dir.file("plc.out"))
{
}

plc_emulator::~plc_emulator() { stop(); }

bool plc_emulator::start()
{
    std::vector<std::string> all = {"--link", port_, "--log", log_, "--lifetime", "120"};
    all.insert(all.end(), args_.begin(), args_.end());
    pid_ = start_program(std::string(QX_BIN_DIR) + "/qx_plc_rk512", all, out_);
    return pid_ > 0 && wait_until([&] { return access(port_.c_str(), F_OK) == 0; }, 20000);
}

void plc_emulator::stop()
{
    end_program(pid_, SIGTERM, 3000);
    pid_ = -1;
}

std::vector<std::string> plc_emulator::lines(const std::string& tag) const
{
    std::vector<std::string> out;
    std::istringstream in(read_file(log_));
    std::string line;
    for (int k = 0; k < 100000 && std::getline(in, line); ++k) {
        if (line == tag) out.push_back("");
        else if (line.rfind(tag + " ", 0) == 0) out.push_back(line.substr(tag.size() + 1));
    }
    return out;
}

bool plc_emulator::wait_lines(const std::string& tag, size_t n, int timeout_ms) const
{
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
    ASSERT_TRUE(plc_->start()) << read_file(dir_.file("plc.out"));
    rc_ = dir_.write("serial.rc", "SHMNAME RC\nPORT " + plc_->port() + "\nBAUD 115200\n" + extra_rc);
    server_ = std::make_unique<server_process>(std::string(QX_BIN_DIR) + "/qx512_server",
                                               std::vector<std::string>{rc_}, rc_, dir_.file("server.out"));
    ASSERT_TRUE(server_->start(30000)) << server_->output();
    ASSERT_EQ(qx512m_open_shm(0, rc_.c_str(), -1), 0);
    attached_ = true;
}

void SerialTest::TearDown()
{
    if (attached_) qx512m_close_shm(0, 2);
    attached_ = false;
    if (server_) server_->stop();
    if (plc_) plc_->stop();
}

unsigned char SerialTest::open_handle()
{
    int h = qx512m_open_auftr(0, 65536, 20);
    EXPECT_GE(h, 0) << qx_errortext(h, 0, 0);
    return static_cast<unsigned char>(h < 0 ? 0 : h);
}

auftr_block& SerialTest::block_of(unsigned char handle)
{
    // After a failed start the test goes on (its assertion ended only the
    // helper): it then fails on a block of its own instead of crashing.
    static auftr_block none{};
    if (!server_ || !server_->segment()) {
        ADD_FAILURE() << "no server segment";
        return none;
    }
    const int nr = getserver(0)->handles[handle].job_block;
    return server_->segment()->blocks[nr < 0 ? 0 : nr];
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
    shm_store(b.command, command);
    EXPECT_TRUE(wait_until([&] { return shm_load(b.command) == 0 && shm_load(b.retval) != 0; }, 20000));
    return shm_load(b.retval);
}
