// Standard input, output and error always name something. A program started
// with one of them closed would otherwise hand that number to the next file
// it opens (a server's rc-file, opened read-write, would receive its log).
// Header only, so that the tools can use it without the server core.
#pragma once

#include <fcntl.h>
#include <unistd.h>

inline void std_descriptors_ensure_open()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        // open() returns the lowest free number, which is fd itself here.
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}
