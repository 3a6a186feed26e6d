// For programs that read their "--name value" options by hand (the PLC
// emulators): GNU's "--name=value" as the same pair, and "--help" and
// "--version" answered on standard output as every tool answers them.
#pragma once

#include <deque>
#include <string>
#include <vector>

class gnu_long_options {
public:
    gnu_long_options(int argc, char** argv);
    gnu_long_options(const gnu_long_options&) = delete;
    gnu_long_options& operator=(const gnu_long_options&) = delete;
    int argc() const { return static_cast<int>(ptrs_.size()) - 1; }
    char** argv() { return ptrs_.data(); }

private:
    std::deque<std::string> text_;  // stable addresses for ptrs_
    std::vector<char*> ptrs_;       // ends with a null pointer, as argv does
};

// True after printing usage for "--help", or "PROGRAM V x.y.z (date)" for
// "--version" (PROGRAM: argv[0] after its last '/'); the caller ends with 0.
bool answer_help_or_version(int argc, char** argv, const char* usage);
