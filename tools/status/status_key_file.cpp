/*
 * Reads the whole rc-file before choosing, so a later SHMNAME or PORT line replaces an earlier one
 * and the order of the two keywords does not matter.
 */
#include "status_key_file.h"

#include <cstdio>

#include "rc_tokens.h"

std::string status_key_file(const std::string& rc_file)
{
    FILE* f = std::fopen(rc_file.c_str(), "r");
    if (f == nullptr) return "";
    std::string shmname, port = "/dev/ttyS1", raw;
    for (int c = 0, number = 1; c != EOF; ++number) {
        raw.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            if (raw.size() < 510) raw.push_back(static_cast<char>(c));
        rc_parsed_line line;
        rc_tokenize(raw.c_str(), number, &line);
        const char* value = line.arg(1);
        if (value == nullptr) continue;
        const std::string key = line.keyword();
        // A value of RC is replaced at once by the path as the caller gave it.
        if (key == "SHMNAME") shmname = std::string(value) == "RC" ? rc_file : value;
        else if (key == "PORT") port = value;
    }
    std::fclose(f);
    return shmname.empty() ? port : shmname;
}
