// libFuzzer target over the address parser; what parses is then decoded
// from and encoded into a buffer of its size, which must stay inside it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qx_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string address(reinterpret_cast<const char*>(data), size);
    qx_tag t;
    char msg[QX_TAGS_MESSAGE_SIZE];
    if (qx_tag_parse(address.c_str(), static_cast<int>(size % 17), &t, msg, sizeof msg) != 0) return 0;
    if (t.size <= 0 || t.size > 65534 || t.byte < 0 || t.byte + t.size > 65534) __builtin_trap();
    std::vector<uint8_t> bytes(static_cast<size_t>(t.size), 0x99);
    qx_tag_value v{};
    if (qx_tag_decode(&t, bytes.data(), bytes.size(), &v, msg, sizeof msg) == 0) {
        char text[512];
        qx_tag_format(&t, &v, 1, text, sizeof text);
        qx_tag_encode(&t, &v, bytes.data(), bytes.size(), msg, sizeof msg);
    }
    qx_tag_value_free(&v);
    return 0;
}
