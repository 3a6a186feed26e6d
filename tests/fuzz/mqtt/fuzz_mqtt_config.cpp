// The bridge's rc-file and tag file readers over any text: each line is
// judged on its own, nothing read past the text, no crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge_config.h"
#include "tag_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    bridge_config cfg;
    for (const auto& e : read_bridge_config(text, cfg)) (void)format_config_error(e);
    std::vector<bridge_tag> tags;
    (void)read_tag_file(text, "fuzz.tags", 0, tags);
    return 0;
}
