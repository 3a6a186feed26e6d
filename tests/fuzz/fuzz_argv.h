// Fuzzer bytes as a command line: arguments separated by NUL bytes, after
// the program's name, at most `most` of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct fuzz_argv {
    std::vector<std::string> args;
    std::vector<char*> argv;

    fuzz_argv(const char* program, const uint8_t* data, size_t size, size_t most = SIZE_MAX) : args{program}
    {
        std::string current;
        for (size_t i = 0; i < size && args.size() < most; ++i) {
            if (data[i] == '\0') {
                args.push_back(current);
                current.clear();
            } else {
                current.push_back(static_cast<char>(data[i]));
            }
        }
        args.push_back(current);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(args.size()); }
};
