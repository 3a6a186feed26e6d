/*
 * Ties one emulator process to the life of an object, so that a test which returns early still
 * ends its child.
 */
#include "emulator_process.h"

#include <signal.h>

#include "server_process.h"
#include "temp_dir.h"

emulator_process::emulator_process(std::string program, std::string out_file)
    : program_(std::string(QX_BIN_DIR) + "/" + program), out_file_(std::move(out_file))
{
}

emulator_process::~emulator_process() { stop(3000); }

bool emulator_process::start(const std::vector<std::string>& args, const std::function<bool()>& ready,
                             int timeout_ms)
{
    pid_ = start_program(program_, args, out_file_);
    return pid_ > 0 && wait_until(ready, timeout_ms);
}

void emulator_process::stop(int timeout_ms)
{
    end_program(pid_, SIGTERM, timeout_ms);
    // With -1 a second stop(), such as the destructor's, signals nobody: end_program returns at
    // once for such a pid.
    pid_ = -1;
}

std::string emulator_process::output() const { return read_file(out_file_); }
