// A service manager's end of the sd_notify protocol for tests: a datagram
// socket in a test's directory, named in NOTIFY_SOCKET while it lives, so
// that servers started meanwhile report to it.
#pragma once

#include <string>
#include <vector>

class fake_notify_socket {
public:
    explicit fake_notify_socket(const std::string& path);
    ~fake_notify_socket();
    fake_notify_socket(const fake_notify_socket&) = delete;
    fake_notify_socket& operator=(const fake_notify_socket&) = delete;

    bool bound() const { return bound_; }
    // The next message, or "" when none came within timeout_ms.
    std::string next(int timeout_ms = 10000);
    // Messages up to and including the first one equal to `last` (at most
    // 50, each waited for with next()); the last one is "" when it never came.
    std::vector<std::string> until(const std::string& last, int timeout_ms = 10000);

private:
    int fd_ = -1;
    bool bound_ = false;
};
