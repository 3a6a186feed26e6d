// /set payloads from the broker against every type of tag: refused or a
// value that fits the tag, never a crash; a value accepted encodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* addresses[] = {"DB1.DBX0.3",   "DB1.DBB0",     "DB1.DBB0:SINT", "DB1.DBW0",
                                      "DB1.DBW0:INT", "DB1.DBD0",     "DB1.DBD0:DINT", "DB1.DBD0:REAL",
                                      "DB1:0:UDINT"};
    for (const char* text : addresses) {
        tag_address a;
        std::string error;
        if (!parse_tag_address(text, a, error)) std::abort();
        set_request r = parse_set_payload(reinterpret_cast<const char*>(data), size, 4096, a);
        uint8_t bytes[8] = {};
        if (r.ok && !encode_tag(a, r.value, bytes, error)) std::abort();
    }
    return 0;
}
