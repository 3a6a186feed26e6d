// /set payloads from the broker against every type of tag: refused or a
// value that fits the tag, never a crash; a value accepted encodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* addresses[] = {"DB1.DBX0.3",    "DB1.DBB0",        "DB1.DBW0:INT", "DB1.DBD0:DINT",
                                      "DB1.DBD0:REAL", "DB1:0:STRING[8]", "DB1:0:INT[3]", "DB1.DD0:KG",
                                      "DB1:0:DATE_AND_TIME"};
    for (const char* text : addresses) {
        qx_tag tag {};
        char message[QX_TAGS_MESSAGE_SIZE];
        if (qx_tag_parse(text, 0, &tag, message, sizeof message) != 0) std::abort();
        set_request r = parse_set_payload(reinterpret_cast<const char*>(data), size, 4096, tag);
        uint8_t bytes[64] = {};
        if (r.ok && (tag.size > 64 || qx_tag_encode(&tag, &r.value, bytes, static_cast<size_t>(tag.size),
                                                    message, sizeof message) != 0))
            std::abort();
        qx_tag_value_free(&r.value);
    }
    return 0;
}
