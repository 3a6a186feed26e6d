// libFuzzer target over the value-text parser: the first line is an
// address, the rest the value text. A value that parses must encode, and
// its text must parse again.
#include <cstdint>
#include <string>
#include <vector>

#include "qx_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t nl = input.find('\n');
    if (nl == std::string::npos) return 0;
    std::string address = input.substr(0, nl), text = input.substr(nl + 1);
    qx_tag t;
    char msg[QX_TAGS_MESSAGE_SIZE];
    if (qx_tag_parse(address.c_str(), 0, &t, msg, sizeof msg) != 0) return 0;
    qx_tag_value v{};
    if (qx_tag_value_parse(&t, text.c_str(), &v, msg, sizeof msg) != 0) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(t.size), 0);
    if (qx_tag_encode(&t, &v, bytes.data(), bytes.size(), msg, sizeof msg) != 0) __builtin_trap();
    for (int json = 0; json <= 1; ++json) {
        std::vector<char> out(70000);
        qx_tag_format(&t, &v, json, out.data(), out.size());
        qx_tag_value again{};
        if (json && qx_tag_value_parse(&t, out.data(), &again, msg, sizeof msg) != 0) __builtin_trap();
        qx_tag_value_free(&again);
    }
    qx_tag_value_free(&v);
    return 0;
}
