// Feeds fuzz input to the rc reader as rc-file lines, one piece per line,
// at most 200 lines, as rc_read would hand them over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rc_reader.h"

inline void feed_rc_lines(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 200; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start).substr(0, rc_line_piece);
        ++rc_line_number;
        rc_line(line.c_str());
        start = end + 1;
    }
}
