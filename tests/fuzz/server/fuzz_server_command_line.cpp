// libFuzzer target over a server's command line: arguments separated by
// NUL bytes, as the skeleton reads them before the banner.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log.h"
#include "rc_reader.h"
#include "server_skeleton.h"
#include "text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args{"qxx_sim"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // What a server starts with.
    show_info = false;
    log_to_stdout = 0;
    log_file_name[0] = '\0';
    copy_bounded(rc_file_name, "./qx512.rc", sizeof rc_file_name);
    parse_command_line(static_cast<int>(args.size()), argv.data());
    return 0;
}
