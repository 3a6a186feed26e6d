/*
 * Splits arguments of the form "--name=value" into two strings, so that a hand-written option loop
 * sees only pairs, and answers help and version requests found in an argument list.
 */
#include "gnu_long_options.h"

#include <cstdio>
#include <cstring>

#include "tool_command_line.h"

gnu_long_options::gnu_long_options(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        const size_t eq = a.find('=');
        // "--port=5" becomes "--port" and "5", and "--a=" becomes "--a" and an empty string;
        // "--=5" has no name and stays whole, as does argument 0.
        if (i > 0 && a.size() > 3 && a.compare(0, 2, "--") == 0 && eq != std::string::npos && eq > 2) {
            text_.push_back(a.substr(0, eq));
            ptrs_.push_back(text_.back().data());
            text_.push_back(a.substr(eq + 1));
        } else {
            text_.push_back(a);
        }
        ptrs_.push_back(text_.back().data());
    }
    ptrs_.push_back(nullptr);
}

bool answer_help_or_version(int argc, char** argv, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            const char* slash = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
            print_tool_version(slash ? slash + 1 : (argc > 0 && argv[0] ? argv[0] : "?"));
            return true;
        }
    }
    return false;
}
