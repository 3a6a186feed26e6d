/*
 * Feeds rc-file text to rc_read and turns what it printed into a form that tests can compare.
 * SetUp and TearDown both reset the settings, which are global and would otherwise leak from one
 * test into the next. The line helpers all end in read_text, which stores the return value in
 * result and hands the captured output to squeeze.
 */
#include "rc_fixture.h"

#include <cctype>
#include <cstdio>

void rc_test::SetUp()
{
    log_set_server_name("qx512_server");
    log_to_stdout = 1;
    log_to_file = false;
    rc_register_keywords(nullptr, 0);
    rc_settings_reset();
    rc_line_number = 0;
}

void rc_test::TearDown()
{
    rc_register_keywords(nullptr, 0);
    rc_settings_reset();
}

std::string rc_test::read_text(const std::string& text)
{
    std::string path = dir.write("test.rc", text);
    return squeeze(raw_output([&] { result = rc_read(std::fopen(path.c_str(), "r")); }));
}

std::string rc_test::read_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return read_text(text);
}

std::string rc_test::read_after_debug(const std::vector<std::string>& lines)
{
    std::vector<std::string> all{"DEBUG 1"};
    all.insert(all.end(), lines.begin(), lines.end());
    return read_lines(all);
}

std::string debug_echo_then(const char* output)
{
    return std::string("Debuglevel set to 1") + (output[0] ? "\n" : "") + output;
}

std::string case_name(const std::string& name)
{
    std::string n = name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

std::string squeeze(const std::string& out)
{
    std::string marker = std::string(" ++++++ ") + server_name;
    std::string s = out;
    // Removed before the blanks are squeezed, while the marker's own blanks still match.
    for (size_t p; (p = s.find(marker)) != std::string::npos;) s.erase(p, marker.size());
    std::string r;
    for (char c : s) {
        // Drops blanks at the start, after another blank and after a line break.
        if (c == ' ' && (r.empty() || r.back() == ' ' || r.back() == '\n')) continue;
        if (c == '\n') {
            while (!r.empty() && r.back() == ' ') r.pop_back();
            // Skipping a repeated break removes empty lines.
            if (r.empty() || r.back() == '\n') continue;
        }
        r += c;
    }
    while (!r.empty() && (r.back() == ' ' || r.back() == '\n')) r.pop_back();
    return r;
}
