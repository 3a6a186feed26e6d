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
    // "DEBUG 1" first, then the lines; compare with debug_echo_then.
    std::string read_after_debug(const std::vector<std::string>& lines);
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

// What read_after_debug shows: the DEBUG echo, then output when not empty.
std::string debug_echo_then(const char* output);
// A table case's name as a test name.
std::string case_name(const std::string& name);

// Removes the marker and server name, squeezes runs of blanks and of line
// breaks, trims the ends.
std::string squeeze(const std::string& out);
