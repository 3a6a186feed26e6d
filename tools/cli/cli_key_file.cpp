/*
 * Reads an rc-file line by line, takes the first two tokens of each as key and value, and derives
 * the key file from SHMNAME and PORT. The result is settled only after the last line, so the order
 * of the two keys in the file does not matter.
 */
#include "cli_key_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t max_line = 510;
constexpr size_t max_token = 127;
constexpr size_t max_name_file = 511;

// The first two tokens of a line (separators " \t\n,;").
void first_tokens(const std::string& line, std::string& key, std::string& value)
{
    static const char separators[] = " \t\n,;";
    key.clear();
    value.clear();
    size_t p = line.find_first_not_of(separators);
    if (p == std::string::npos) return;
    size_t e = line.find_first_of(separators, p);
    key = line.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (e == std::string::npos) return;
    p = line.find_first_not_of(separators, e);
    if (p == std::string::npos) return;
    e = line.find_first_of(separators, p);
    value = line.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

}  // namespace

bool find_key_file(const std::string& rc_file, std::string& key_file, std::string& error)
{
    FILE* f = std::fopen(rc_file.c_str(), "r");
    if (!f) {
        error = "cannot read rc-file " + rc_file + ": " + std::strerror(errno);
        return false;
    }
    std::string shmname;
    std::string port = "/dev/ttyS1";
    std::string line;
    std::string key;
    std::string value;
    for (int c = 0; c != EOF;) {
        line.clear();
        // Characters past max_line are dropped but still read, so the tail of a long line is not
        // taken for a new one.
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            if (line.size() < max_line) line.push_back(static_cast<char>(c));
        first_tokens(line, key, value);
        if (value.empty()) continue;
        value = value.substr(0, max_token);
        // Keys match in upper case only, and a later line with the same key replaces the earlier
        // value.
        if (key == "SHMNAME") shmname = value == "RC" ? rc_file : value;
        else if (key == "PORT") port = value;
    }
    std::fclose(f);
    key_file = (shmname.empty() ? port : shmname).substr(0, max_name_file);
    return true;
}
