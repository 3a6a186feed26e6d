#pragma once

#include <string>

// Empty inside a private network namespace with loopback up; otherwise why not.
const std::string& netns_skip_reason();

#define SKIP_WITHOUT_NETNS()                                                      \
    do {                                                                          \
        if (!netns_skip_reason().empty()) GTEST_SKIP() << netns_skip_reason();    \
    } while (0)
