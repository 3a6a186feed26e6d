#include "as511_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

as511_emulator::as511_emulator(const temp_dir& dir, std::vector<std::string> args)
    : args_(std::move(args)), out_(dir.file("plc.out"))
{
}

as511_emulator::~as511_emulator() { stop(); }

std::string as511_emulator::output() const { return read_file(out_); }

bool as511_emulator::start()
{
    std::vector<std::string> all = {"--log", "--seconds", "120"};
    all.insert(all.end(), args_.begin(), args_.end());
    pid_ = start_program(std::string(QX_BIN_DIR) + "/as511_plc", all, out_);
    if (pid_ <= 0) return false;
    const bool ready = wait_until([&] { return output().find("\nready\n") != std::string::npos; }, 20000);
    if (!ready) return false;
    const std::string out = output();
    port_ = out.substr(0, out.find('\n'));
    return true;
}

void as511_emulator::stop()
{
    end_program(pid_, SIGTERM, 3000);
    pid_ = -1;
}

std::vector<std::string> as511_emulator::requests() const
{
    std::vector<std::string> out;
    std::istringstream in(output());
    std::string line;
    const std::string tag = "request ";
    for (int k = 0; k < 100000 && std::getline(in, line); ++k)
        if (line.rfind(tag, 0) == 0) out.push_back(line.substr(tag.size()));
    return out;
}

bool as511_emulator::wait_idle(int timeout_ms) const
{
    const std::string wchan = "/proc/" + std::to_string(pid_) + "/wchan";
    return wait_until([&] { return read_file(wchan).find("poll") != std::string::npos; }, timeout_ms);
}

void As511Test::start(const std::vector<std::string>& plc_args, const std::string& extra_rc)
{
    plc_ = std::make_unique<as511_emulator>(dir_, plc_args);
    ASSERT_TRUE(plc_->start()) << plc_->output();
    const int fd = open(plc_->port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &before_), 0);
    close(fd);
    std::string port = plc_->port();
    if (port_by_link_) {
        port = dir_.file("plc-tty");
        ASSERT_EQ(symlink(plc_->port().c_str(), port.c_str()), 0);
    }
    rc_ = dir_.write("as511.rc", "SHMNAME RC\nPORT " + port + "\n" + extra_rc);
    server_ = std::make_unique<server_process>(std::string(QX_BIN_DIR) + "/qx511_server",
                                               std::vector<std::string>{rc_}, rc_, dir_.file("server.out"));
    ASSERT_TRUE(server_->start(30000)) << server_->output();
    ASSERT_EQ(qx512m_open_shm(0, rc_.c_str(), -1), 0);
    attached_ = true;
}

void As511Test::stop_server()
{
    if (attached_) qx512m_close_shm(0, 2);
    attached_ = false;
    if (server_) server_->stop();
}

void As511Test::TearDown()
{
    stop_server();
    if (plc_) plc_->stop();
}

unsigned char As511Test::open_handle()
{
    const int h = qx512m_open_auftr(0, 65536, 20);
    EXPECT_GE(h, 0) << qx_errortext(h, 0, 0);
    return static_cast<unsigned char>(h < 0 ? 0 : h);
}

auftr_block& As511Test::block_of(unsigned char handle)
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

std::vector<std::string> As511Test::requests_since(size_t from) const
{
    plc_->wait_idle();
    std::vector<std::string> all = plc_->requests();
    if (from >= all.size()) return {};
    return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
}
