// libFuzzer target over what qxcli reads from outside: its command line
// (arguments separated by NUL bytes), write values as they come on
// standard input in each of their formats, and the rc-file lines that
// name the key file. The first byte picks which.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_args.h"
#include "qx512_client.h"
#include "verb_write.h"

namespace {

void command_line(const std::string& text)
{
    std::vector<std::string> args{"qxcli"};
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    cli_request req;
    cli_failure f;
    parse_command_line(static_cast<int>(args.size()), argv.data(), req, f);
}

void stdin_values(const std::string& text)
{
    // The first byte picks the values' format.
    static const cli_format formats[] = {cli_format::words, cli_format::bytes, cli_format::hex,
                                         cli_format::json, cli_format::printed};
    cli_request req;
    cli_failure f;
    if (text.empty()) return;
    req.format = formats[static_cast<unsigned char>(text[0]) % 5];
    finish_write_data(req, text.substr(1), f);
}

void rc_file(const std::string& text)
{
    static const std::string path = "/tmp/qxcli_fuzz_" + std::to_string(getpid()) + ".rc";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    qx512_probe probe;
    qx512m_probe(path.c_str(), &probe);
    std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: command_line(text); break;
    case 1: stdin_values(text); break;
    default: rc_file(text); break;
    }
    return 0;
}
