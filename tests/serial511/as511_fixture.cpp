/*
 * Runs the PLC emulator as a child process and puts the server on the pseudo-terminal that the
 * emulator prints. The emulator's captured output is the only channel back: its first line gives
 * the port, the line "ready" ends the start-up, and the "request " lines become the log that tests
 * compare. start has to come before the other calls, since plc_ and server_ are empty until then.
 * At the end the client detaches first, then the server stops, and the emulator goes last.
 */
#include "as511_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

as511_emulator::as511_emulator(const temp_dir& dir, std::vector<std::string> args)
    : args_(std::move(args)), process_("as511_plc", dir.file("plc.out"))
{
}

std::string as511_emulator::output() const { return process_.output(); }

bool as511_emulator::start()
{
    std::vector<std::string> all = {"--log", "--seconds", "120"};
    all.insert(all.end(), args_.begin(), args_.end());
    // The newline in front of "ready" means that at least one line came before it, so the cut at
    // the first newline below gets a complete path.
    if (!process_.start(all, [&] { return output().find("\nready\n") != std::string::npos; }, 20000))
        return false;
    const std::string out = output();
    port_ = out.substr(0, out.find('\n'));
    return true;
}

void as511_emulator::stop() { process_.stop(3000); }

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
    // wchan names the kernel function a process sleeps in, so a name with "poll" in it shows that
    // the emulator waits for input.
    const std::string wchan = "/proc/" + std::to_string(process_.pid()) + "/wchan";
    return wait_until([&] { return read_file(wchan).find("poll") != std::string::npos; }, timeout_ms);
}

void As511Test::start(const std::vector<std::string>& plc_args, const std::string& extra_rc)
{
    plc_ = std::make_unique<as511_emulator>(dir_, plc_args);
    ASSERT_TRUE(plc_->start()) << plc_->output();
    const int fd = open(plc_->port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Read before the server is started: a later read would return the server's own settings.
    ASSERT_EQ(tcgetattr(fd, &before_), 0);
    close(fd);
    std::string port = plc_->port();
    if (port_by_link_) {
        port = dir_.file("plc-tty");
        ASSERT_EQ(symlink(plc_->port().c_str(), port.c_str()), 0);
    }
    server_ = server_on_rc(dir_, "qx511_server", "as511.rc", "SHMNAME RC\nPORT " + port + "\n" + extra_rc,
                           "server.out");
    rc_ = dir_.file("as511.rc");
    start_and_attach(*server_, rc_, 30000);
}

void As511Test::stop_server()
{
    detach();
    if (server_) server_->stop();
}

void As511Test::TearDown()
{
    stop_server();
    if (plc_) plc_->stop();
}

std::vector<std::string> As511Test::requests_since(size_t from) const
{
    plc_->wait_idle();
    std::vector<std::string> all = plc_->requests();
    // Without this check a `from` beyond the log's end would build an iterator past all.end().
    if (from >= all.size()) return {};
    return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
}
