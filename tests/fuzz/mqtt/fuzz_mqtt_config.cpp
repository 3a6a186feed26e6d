// The bridge's start over any rc-file: the bytes become an rc-file in a
// folder of the fuzzer's own and go through the loading the program runs
// (rc-file, names made relative to its folder, password, TLS and tag files
// read); the same text also as a tag file. No crash, no endless read.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge_config.h"
#include "bridge_setup.h"
#include "tag_file.h"

namespace {

char made_dir[] = "/tmp/qx_fuzz_mqtt.XXXXXX";

// What the fuzzer made goes when it ends.
void remove_work_dir()
{
    const std::string d = made_dir;
    unlink((d + "/bridge.rc").c_str());
    unlink((d + "/plant.tags").c_str());
    rmdir(d.c_str());
}

// A folder of our own with one tag file that rc-files may name beside them.
const std::string& work_dir()
{
    static const std::string dir = [] {
        if (!mkdtemp(made_dir)) __builtin_trap();
        std::atexit(remove_work_dir);
        if (FILE* f = std::fopen((std::string(made_dir) + "/plant.tags").c_str(), "w")) {
            std::fputs("name,cpu,address,writable\na,0,DB1.DBW0,yes\n", f);
            std::fclose(f);
        }
        return std::string(made_dir);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string rc = work_dir() + "/bridge.rc";
    if (FILE* f = std::fopen(rc.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        bridge_setup setup;
        std::vector<std::string> errors;
        const bool ok = load_bridge_setup(rc, setup, errors);
        if (ok != errors.empty()) __builtin_trap();
    }
    bridge_config cfg;
    for (const auto& e : read_bridge_config(text, cfg)) (void)format_config_error(e);
    resolve_bridge_paths(cfg, "/etc/qx");
    std::vector<bridge_tag> tags;
    (void)read_tag_file(text, "fuzz.tags", 0, tags);
    return 0;
}
