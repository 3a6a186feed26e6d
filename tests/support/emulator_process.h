// A PLC emulator of the build tree as a process of its own: its standard
// output and error go into a file, it is stopped with SIGTERM (then
// SIGKILL) and always by the end of its owner.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class emulator_process {
public:
    // program: the name of the emulator in the build tree's bin folder.
    emulator_process(std::string program, std::string out_file);
    ~emulator_process();
    emulator_process(const emulator_process&) = delete;
    emulator_process& operator=(const emulator_process&) = delete;

    // Starts it with args and waits (bounded) until ready() holds.
    bool start(const std::vector<std::string>& args, const std::function<bool()>& ready, int timeout_ms);
    void stop(int timeout_ms);
    pid_t pid() const { return pid_; }
    std::string output() const;

private:
    std::string program_;
    std::string out_file_;
    pid_t pid_ = -1;
};
