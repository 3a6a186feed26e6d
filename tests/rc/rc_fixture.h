// Runs rc-file text through the real reader and log and returns what the
// log wrote to stdout, with the line markers removed and blanks squeezed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log.h"
#include "rc_reader.h"
#include "temp_dir.h"

class rc_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the lines as a file, reads it with rc_read; result in `result`.
    std::string read_lines(const std::vector<std::string>& lines);
    std::string read_text(const std::string& text);
    // Raw stdout of one call.
    template <class F>
    static std::string raw_output(F f)
    {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    temp_dir dir;
    int result = 0;
};

// Removes the marker and server name, squeezes runs of blanks and of line
// breaks, trims the ends.
std::string squeeze(const std::string& out);
